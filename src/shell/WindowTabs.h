#pragma once
#include "browser/TabTable.h"

class QWidget;

namespace shell {

class MainForm;

// The window's navigator: what a screen state and a tab click do to the main window. It shows and hides the
// screens as the tab table's row of the state says, the tab strip with its highlight, takes down the help
// boxes, and has the window lay every control out again; the tabs' lists and own actions go to the window.
class WindowTabs : public browser::TabHost {
public:
    explicit WindowTabs(MainForm& form) : form_(form) {}

    void show(ui::ScreenState state, int tab = 0) override;
    ui::ScreenState shown() const override { return shown_; }
    void setMenusEnabled(bool enabled) override;
    void fill(browser::Fill list) override;
    void receive() override;
    void openSettings() override;
    void openBox(int box) override;

private:
    QWidget* widget(browser::Screen screen) const;
    MainForm& form_;
    ui::ScreenState shown_ = ui::ScreenState::Main;
};

}  // namespace shell
