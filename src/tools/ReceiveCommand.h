#pragma once
#include "store/ProgramFolder.h"

#include <cstdio>

namespace tools {
// One receive run without a window; exit 0 normal, 1 login error, 2 store failure, 3 server unreachable.
int runReceiveCommand(const store::ProgramFolder& folder, std::FILE* out, std::FILE* err);
}
