/*
 * Lays out checkable tool buttons as tabs, wrapping them into rows the way words wrap. One
 * exclusive QButtonGroup numbers them from 1, and tabText, setTabText, setSelectedIndex and
 * tabClicked all use those numbers. flow both places the buttons and measures the height they
 * need, so heightForWidth always matches the layout. captions_ keeps each caption as given; only
 * the button text drops trailing blanks.
 */
#include "shell/TabStrip.h"

#include <QButtonGroup>
#include <QResizeEvent>
#include <QToolButton>

namespace shell {

namespace {

// Trailing blanks of a caption are invisible and would only widen its tab.
QString shown(const QString& caption) {
    // Example: "受信  " is shown as "受信", but tabText still returns it with the blanks.
    qsizetype end = caption.size();
    while (end > 0 && caption.at(end - 1).isSpace()) --end;
    return caption.left(end);
}

constexpr int kSpacing = 2;
constexpr int kTabHeight = 24;

const QString kTabStyle = QStringLiteral(
    "QToolButton { border: 1px solid #8a9bb0; border-bottom-color: #6a7b90; border-top-left-radius: 4px;"
    " border-top-right-radius: 4px; background: #e4e9f0; padding: 1px 6px; }"
    "QToolButton:hover { background: #f2f6fb; }"
    "QToolButton:checked { background: white; border-color: #4a6a90; font-weight: bold; }");

}  // namespace

TabStrip::TabStrip(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("TabStrip1"));
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        // selected_ is set before the signal, so a handler already sees the new tab.
        selected_ = id;
        emit tabClicked(id);
    });
}

void TabStrip::addTab(const QString& caption, const QIcon& image) {
    auto* tab = new QToolButton(this);
    const int index = count() + 1;
    tab->setObjectName(QStringLiteral("Tab%1").arg(index));
    tab->setText(shown(caption));
    captions_.append(caption);
    tab->setIcon(image);
    tab->setIconSize(QSize(16, 16));
    tab->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tab->setCheckable(true);
    tab->setAutoRaise(false);
    tab->setFocusPolicy(Qt::TabFocus);
    tab->setStyleSheet(kTabStyle);
    group_->addButton(tab, index);
    tabs_.append(tab);
    tab->show();
    // Re-flowing at once and calling updateGeometry makes the parent ask for the height again as
    // rows are added.
    flow(width(), false);
    updateGeometry();
}

QString TabStrip::tabText(int index) const { return captions_.value(index - 1); }

void TabStrip::setTabText(int index, const QString& caption) {
    if (QToolButton* t = tab(index)) {
        t->setText(shown(caption));
        captions_[index - 1] = caption;
        flow(width(), false);
        updateGeometry();
    }
}

void TabStrip::setSelectedIndex(int index) {
    if (QToolButton* t = tab(index)) {
        // setChecked on its own emits no idClicked, so setting the tab in code does not send
        // tabClicked.
        t->setChecked(true);
        selected_ = index;
    }
}

// Example: at width 200 with three tabs 80 wide, they go at x 2 and 84, and the third wraps to y
// 26; the result is 26 + 24 + 4 = 54. The x > kSpacing test puts a tab wider than the strip alone
// on its row instead of leaving an empty row.
int TabStrip::flow(int width, bool dry) const {
    int x = kSpacing, y = 0;
    for (QToolButton* t : tabs_) {
        const int w = t->sizeHint().width();
        if (x > kSpacing && x + w > width) {
            x = kSpacing;
            y += kTabHeight + kSpacing;
        }
        if (!dry) t->setGeometry(x, y + kSpacing, w, kTabHeight);
        x += w + kSpacing;
    }
    // An empty strip needs no height.
    return tabs_.isEmpty() ? 0 : y + kTabHeight + 2 * kSpacing;
}

int TabStrip::heightForWidth(int width) const { return flow(width, true); }

QSize TabStrip::sizeHint() const { return QSize(width(), heightForWidth(width())); }

void TabStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The new width is taken from the event, so the buttons are re-wrapped on every resize.
    flow(event->size().width(), false);
}

}  // namespace shell
