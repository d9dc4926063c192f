#pragma once
#include <QTemporaryDir>

#include "store/ProgramFolder.h"

// A program folder laid out in a fresh temporary directory.
struct TempProgramFolder {
    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    TempProgramFolder() { (void)folder.ensureLayout(); }
};
