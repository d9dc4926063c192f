#pragma once
#include "browser/ListState.h"
#include "store/RecordFile.h"

#include <functional>

class QLineEdit;
class QListWidget;

// Fills `list` with one row per record of `file`, oldest first, built by `row`; rebuilds RowRecords
// (1 … k, then 0) and writes the row count into `countBox`. A missing file is created empty.
store::Result<int> ListFill(const store::RecordFile& file, QListWidget* list,
                            const std::function<QString(const store::Record&)>& row, QLineEdit* countBox,
                            ListState& state);
