#pragma once
#include <QHash>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>

class QMouseEvent;

namespace ui {

// Mouse-over help for every screen: moving over a control shows its text in the screen's help box,
// moving over the screen's background hides the box again. One filter serves all screens.
class HoverHelp : public QObject {
    Q_OBJECT
public:
    explicit HoverHelp(QObject* parent = nullptr);

    // Moving over `control` makes `helpBox` visible and sets it to `text`.
    void add(QWidget* control, QPlainTextEdit* helpBox, const QString& text);
    // Moving over `background` hides `helpBox`.
    void addHider(QWidget* background, QPlainTextEdit* helpBox);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool overHelpControl(QWidget* background, QMouseEvent* event) const;
    struct Entry {
        QPointer<QPlainTextEdit> helpBox;
        QString text;
        bool hides = false;
    };
    QHash<QObject*, Entry> entries_;
};

}  // namespace ui
