#pragma once
#include "store/FolderLock.h"
#include "store/ProgramFolder.h"

#include <memory>

namespace shell {

// One window per program folder: two windows on one data folder would each take the same append
// positions. Returns the lock to keep for the window's life, or nullptr after telling the user that
// another window already runs on this folder. A folder that cannot hold a lock file is not refused.
std::unique_ptr<store::FolderLock> claimProgramFolder(const store::ProgramFolder& folder);

// The lock file of the window, in the program folder.
QString windowLockFile(const store::ProgramFolder& folder);

}  // namespace shell
