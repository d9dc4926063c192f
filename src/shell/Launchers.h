#pragma once

class QWidget;

namespace store {
class ProgramFolder;
}

namespace shell {

// The programs the window starts and then leaves alone: the aquarium and the browser.
// Each says in a message box why it could not start.
namespace Launchers {

// Starts "Data/vezevod" of the program folder as a process of its own; true when it started.
bool startAquarium(const store::ProgramFolder& folder, QWidget* parent);
// Opens the author's home page in the system's browser.
void openHomePage(QWidget* parent);

}  // namespace Launchers

}  // namespace shell
