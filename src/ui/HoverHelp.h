#pragma once
#include <QHash>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>

class QMouseEvent;

namespace ui {

// Mouse-over help for every screen: moving over a control shows its text in the screen's help box; leaving
// the control, moving over the screen's background or changing screens hides the box again. A help box never
// takes a click: clicks go to whatever lies under it. One filter serves all screens.
class HoverHelp : public QObject {
    Q_OBJECT
public:
    explicit HoverHelp(QObject* parent = nullptr);

    // Moving over `control` makes `helpBox` visible and sets it to `text`.
    void add(QWidget* control, QPlainTextEdit* helpBox, const QString& text);
    // Moving over `background` hides `helpBox`.
    void addHider(QWidget* background, QPlainTextEdit* helpBox);
    // Hides every help box (the screen changes).
    void hideAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool overHelpControl(QWidget* background, QMouseEvent* event) const;
    void adopt(QPlainTextEdit* helpBox);
    struct Entry {
        QPointer<QPlainTextEdit> helpBox;
        QString text;
        bool hides = false;
    };
    QHash<QObject*, Entry> entries_;
    QList<QPointer<QPlainTextEdit>> boxes_;
};

}  // namespace ui
