#pragma once
#include "store/ProgramFolder.h"
#include "tools/DataTool.h"

#include <QStringList>

namespace tools {
// registry list | registry set K [--name NAME] [--address ADDR]: the sorting registry, written as the main
// screen's card writes it. Exit 0 done, 1 file error, 2 usage or no such record.
int runRegistryCommand(const store::ProgramFolder& folder, const QStringList& args, Streams io);
// spam list | spam add KEYWORD | spam delete N: the spam keyword list, as the keyword screen changes it.
// A keyword of spaces alone is refused (exit 2).
int runSpamCommand(const store::ProgramFolder& folder, const QStringList& args, Streams io);
}  // namespace tools
