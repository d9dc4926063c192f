#pragma once
#include <QString>

namespace store {
struct StoreError;
}

namespace ui {

// What every screen's rules may say to the user, whatever the screen: the four kinds of message box.
// A step's own view interface derives from this one; the window implements it once per screen (through
// ui/Messages), tests fake it. No widget header here: steps include it.
class StepView {
public:
    virtual ~StepView() = default;
    // A plain box with one OK button and the application's title.
    virtual void message(const QString& text) = 0;
    // The no-selection box: exclamation icon, OK only.
    virtual void warnNoSelection(const QString& text) = 0;
    // The confirmation (title "確認", Yes and No, No the default); true on Yes.
    virtual bool confirm(const QString& text) = 0;
    // A failed file operation: names the file and the system's reason.
    virtual void fileError(const store::StoreError& error) = 0;
};

}  // namespace ui
