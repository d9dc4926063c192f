#pragma once
#include <QIcon>
#include <QList>
#include <QWidget>

class QButtonGroup;
class QToolButton;

namespace shell {

// A tab strip that wraps its tabs onto as many rows as the width needs, so every tab stays visible
// and one click away (no scroll arrows). Tabs are numbered from 1, as the tab handler counts them.
class TabStrip : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(QWidget* parent = nullptr);

    void addTab(const QString& caption, const QIcon& image);
    int count() const { return int(tabs_.size()); }
    QString tabText(int index) const;
    void setTabText(int index, const QString& caption);
    // The tab that shows as selected, 1-based.
    int selectedIndex() const { return selected_; }
    // Shows `index` as selected without raising a click.
    void setSelectedIndex(int index);
    QToolButton* tab(int index) const { return tabs_.value(index - 1); }

    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

signals:
    // A click on a tab (1-based), after the tab shows as selected.
    void tabClicked(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the tabs row by row within `width`; returns the height used. Places nothing when dry.
    int flow(int width, bool dry) const;
    QList<QToolButton*> tabs_;
    QStringList captions_;  // as given; the tabs show them without trailing blanks
    QButtonGroup* group_;
    int selected_ = 0;
};

}  // namespace shell
