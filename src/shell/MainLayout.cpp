#include "shell/MainLayout.h"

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
