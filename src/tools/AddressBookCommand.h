#pragma once
#include "store/ProgramFolder.h"
#include "tools/DataTool.h"

#include <QStringList>

namespace tools {
// addressbook list | addressbook add NAME ADDRESS | addressbook delete N: the address book, written as its
// screen writes it. Exit 0 done, 1 file error, 2 usage, a name or address longer than the screen's boxes
// take, or no such entry.
int runAddressBookCommand(const store::ProgramFolder& folder, const QStringList& args, Streams io);
}  // namespace tools
