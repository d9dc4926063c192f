#pragma once
#include "browser/Twips.h"

// Where the window's resizable controls go for a window of W × H twips; computed in twips only.
struct MainLayout {
    twips::Rect MailListView, Text7, Text8, Text9, rtfEd, Picture1_1, Frame1, Frame6, Text15;
    double TabStrip1Width = 0;

    // `screensTop` is where the screens start under the tab strip.
    static MainLayout compute(double W, double H, double screensTop = kScreensTop);

    static constexpr double kScreensTop = 1200;
    // Design positions the resize rule leaves alone.
    static constexpr double kListLeft = 50, kListTop = 1150, kViewBoxHeight = 330, kBarHeight = 1100;
};
