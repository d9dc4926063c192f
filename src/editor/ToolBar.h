#pragma once
#include <QToolBar>

class QLineEdit;

namespace editor {

// The toolbar tbToolBar of the mail view: the ten buttons of the text tools, in their order, each with its
// key as object name, its tooltip and its icon. A click is reported by the button's key.
class ToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit ToolBar(QWidget* parent = nullptr);
    QAction* button(const QString& key) const;

signals:
    void buttonClicked(const QString& key);

protected:
    // Follows the width of the bar it sits on: in a narrow window the buttons that do not fit move into the
    // toolbar's extension menu.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitIntoParent();
};

// The search box Text2, made on the mail view's button bar `parent`, to the right of its "検索文字" label.
QLineEdit* makeSearchBox(QWidget* parent);

// Where the search box and the toolbar sit in the mail view's button bar, in twips; the toolbar takes the
// width its buttons need.
inline constexpr double kSearchBoxLeft = 5400, kSearchBoxWidth = 1600;
inline constexpr double kToolBarLeft = 7100, kToolBarTop = 30;

}  // namespace editor
