#include "tools/ReceiveCommand.h"

namespace tools {
int runReceiveCommand(const store::ProgramFolder&, std::FILE*, std::FILE* err) {
    std::fputs("tarnwick-data: receive is not available in this build\n", err);
    return 2;
}
}  // namespace tools
