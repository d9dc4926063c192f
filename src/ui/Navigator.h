#pragma once

namespace ui {

// What the window shows: each state is one screen (with what belongs to it), and nothing of the others.
// The screens and the tab that goes with each state are rows of the tab table (browser/TabTable).
enum class ScreenState {
    Main,         // Frame5 with its registry list List2, under the tab strip
    Compose,      // Frame3
    AddressBook,  // Frame2
    Spam,         // Frame9 over Frame2
    MailView,     // Frame1(0): a mailbox or the sent history
    Enlarged,     // Frame6 over the whole window, the tab strip hidden
    Reply,        // Frame8 over the whole window, the tab strip hidden
    Search,       // the search results, under the tab strip
};

// The one way between screens: every screen, step and tab reaches the window's screens through it. Showing
// a state shows its screens and hides every other, shows or hides the tab strip, highlights the state's tab,
// takes down every help box and lays the window out again.
class Navigator {
public:
    virtual ~Navigator() = default;
    // Shows `state`; `tab` (1-based) is the tab to highlight when it is not the state's own (the receive tab
    // shows the main screen), 0 for the state's own.
    virtual void show(ScreenState state, int tab = 0) = 0;
    virtual ScreenState shown() const = 0;
    // The four top-level menus together.
    virtual void setMenusEnabled(bool enabled) = 0;
};

}  // namespace ui
