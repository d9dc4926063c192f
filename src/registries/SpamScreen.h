#pragma once
#include "store/ProgramFolder.h"
#include "ui/ListState.h"

#include <QFrame>

#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
namespace ui {
class RecordListModel;
}

namespace registries {

class SpamEditor;

// The spam keyword screen Frame9: the keyword list and its count, the box for a new keyword, "登録" and
// "削除". It lies over the address book screen.
class SpamScreen : public QFrame {
    Q_OBJECT
public:
    explicit SpamScreen(QWidget* parent = nullptr);
    ~SpamScreen() override;

    // The spam tab: List7 shows every keyword, all 200 characters untrimmed; Text44 the count.
    store::Result<int> fillKeywords(const store::ProgramFolder& folder, ui::ListState& state);
    // Makes the list editable through Command36 and Command37; `state` is the window's list state.
    void editKeywords(const store::ProgramFolder& folder, ui::ListState& state);
    // The tab also sets the list's height and the frame's place: left 0, top `top` twips.
    void placeAt(double top, double width, double height);
    // Placed so, and raised over the address book screen it lies on.
    void placeOnTop(double top, double width, double height);

    QListView* List7;         // every keyword, untrimmed
    QLineEdit* Text44;        // number of keywords
    QLineEdit* Text43;        // the keyword to add
    QPushButton* Command36;   // 登録
    QPushButton* Command37;   // 削除
    QLabel* QuarantineCount;  // mails the quarantine keeps

private:
    class WidgetView;
    void keepKeywordShort();
    ui::RecordListModel* keywords_;
    std::unique_ptr<WidgetView> view_;
    std::unique_ptr<SpamEditor> editor_;
};

}  // namespace registries
