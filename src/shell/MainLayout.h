#pragma once
#include "ui/Twips.h"

namespace shell {

// Where the window's resizable controls go for a window of W × H twips; computed in twips only.
struct MainLayout {
    ui::Rect MailListView, Text7, Text8, Text9, rtfEd, Picture1_1, Frame1, Frame6, Text15;
    double TabStrip1Width = 0;

    // The resize rule for a window of W × H twips (the window's outer size); `screensTop` is where the
    // screens start under the tab strip.
    static MainLayout compute(double W, double H, double screensTop = kScreensTop);

    // The rule's layout fitted into the space the window really has: `width` × `height` twips inside the
    // menu and status bars. The rule's sizes stay where they fit; the date box takes the width left at the
    // right edge (at least `dateWidth`, taken from the subject box when short), and panes that would run
    // past the right or bottom edge are shortened.
    MainLayout fittedInto(double width, double height, double dateWidth) const;
    // The body pane at `top` with `height` (mail view coordinates), shortened to end above the bottom edge.
    ui::Rect bodyAt(double top, double height) const;

    static constexpr double kScreensTop = 1200;
    // Design positions the resize rule leaves alone.
    static constexpr double kListLeft = 50, kListTop = 1150, kViewBoxHeight = 330, kBarHeight = 1100;
    // Space kept free at the right and bottom edges, and the least height the body pane keeps.
    static constexpr double kEdge = 60, kMinBodyHeight = 600;

private:
    double visibleHeight_ = 1e9;  // of the mail view, once fitted
};

}  // namespace shell
