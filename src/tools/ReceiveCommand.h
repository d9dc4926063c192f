#pragma once
#include "receive/ReceiveRun.h"
#include "store/ProgramFolder.h"

#include <cstdio>

namespace tools {
// One receive run without a window, with the server settings of the folder's "vbmail.ini" (2 when it names no
// POP3 server); returns the exit code of its outcome. lockWaitMs < 0: the run's own wait.
int runReceiveCommand(const store::ProgramFolder& folder, std::FILE* out, std::FILE* err, int lockWaitMs = -1);
// 0 normal, 1 login refused, 2 a mail could not be stored, 3 server not reached, 4 another receive, an import or a
// restore holds the data folder (nothing done), 5 the session failed after the login, 6 QUIT failed (the mail stored comes again).
int exitCode(receive::ReceiveOutcome::Kind kind);
}  // namespace tools
