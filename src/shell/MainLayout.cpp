#include "shell/MainLayout.h"

#include <algorithm>

namespace shell {

MainLayout MainLayout::compute(double W, double H, double screensTop) {
    MainLayout l;
    l.MailListView = {kListLeft, kListTop, W * 0.99, H * 0.25};
    const double listHeight = l.MailListView.height;
    l.Picture1_1 = {0, 0, W, kBarHeight};
    l.rtfEd = {kListLeft, listHeight + 1580, W * 0.99, H * 0.4};
    l.Text7 = {l.rtfEd.left + 10, listHeight + 1200, W * 0.5, kViewBoxHeight};
    l.Text8 = {l.Text7.left + W * 0.5, listHeight + 1200, W * 0.3, kViewBoxHeight};
    l.Text9 = {l.Text8.left + W * 0.3 - 20, listHeight + 1200, W * 0.2, kViewBoxHeight};
    l.TabStrip1Width = W;
    l.Frame1 = {0, screensTop, W, H};
    l.Frame6 = {0, 0, W * 0.99, H * 0.92};
    l.Text15 = {0, 0, W * 0.99, H * 0.92};
    return l;
}

MainLayout MainLayout::fittedInto(double width, double height, double dateWidth) const {
    MainLayout l = *this;
    const double right = width - kEdge;
    l.TabStrip1Width = std::min(l.TabStrip1Width, width);
    // The mail view keeps the rule's size; only what lies inside the window must fit.
    l.visibleHeight_ = std::max(0.0, height - l.Frame1.top);
    l.Picture1_1.width = std::min(l.Picture1_1.width, width);
    for (ui::Rect* pane : {&l.MailListView, &l.rtfEd})
        pane->width = std::max(0.0, std::min(pane->width, right - pane->left));

    // The date box ends at the right edge; when that leaves it too narrow for a date, the subject box
    // gives up the difference.
    l.Text9.width = right - l.Text9.left;
    if (l.Text9.width < dateWidth) {
        const double shortfall = std::min(dateWidth - l.Text9.width, l.Text7.width / 2);
        l.Text7.width -= shortfall;
        l.Text8.left -= shortfall;
        l.Text9.left -= shortfall;
        l.Text9.width += shortfall;
    }

    // The body pane ends above the bottom edge; when it would be too short, the list gives up height.
    const double bottom = l.visibleHeight_ - kEdge;
    if (l.rtfEd.top + kMinBodyHeight > bottom) {
        const double lift = std::min(l.rtfEd.top + kMinBodyHeight - bottom, std::max(0.0, l.MailListView.height - 600));
        l.MailListView.height -= lift;
        for (ui::Rect* r : {&l.Text7, &l.Text8, &l.Text9, &l.rtfEd}) r->top -= lift;
    }
    l.rtfEd = l.bodyAt(l.rtfEd.top, l.rtfEd.height);

    for (ui::Rect* r : {&l.Frame6, &l.Text15}) {
        r->width = std::min(r->width, width);
        r->height = std::min(r->height, height);
    }
    return l;
}

ui::Rect MainLayout::bodyAt(double top, double height) const {
    const double room = visibleHeight_ - kEdge - top;
    return {rtfEd.left, top, rtfEd.width, std::max(0.0, std::min(height, room))};
}

}  // namespace shell
