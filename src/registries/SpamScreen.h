#pragma once
#include "store/ProgramFolder.h"
#include "ui/ListState.h"

#include <QFrame>

class QLineEdit;
class QListView;
namespace ui {
class RecordListModel;
}

namespace registries {

// The spam keyword screen Frame9: the keyword list and its count. It lies over the address book screen.
class SpamScreen : public QFrame {
    Q_OBJECT
public:
    explicit SpamScreen(QWidget* parent = nullptr);

    // The spam tab: List7 shows every keyword, all 200 characters untrimmed; Text44 the count.
    store::Result<int> fillKeywords(const store::ProgramFolder& folder, ui::ListState& state);
    // The tab also sets the list's height and the frame's place: left 0, top `top` twips.
    void placeAt(double top, double width, double height);
    // Placed so, and raised over the address book screen it lies on.
    void placeOnTop(double top, double width, double height);

    QListView* List7;   // every keyword, untrimmed
    QLineEdit* Text44;  // number of keywords

private:
    ui::RecordListModel* keywords_;
};

}  // namespace registries
