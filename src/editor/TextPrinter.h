#pragma once
#include "store/Result.h"

#include <QFont>
#include <QString>

class QPagedPaintDevice;

namespace editor {

// Prints `text` in `font` on `device` as one job, as many pages as it needs. `target` names the printer
// or the output file when the job cannot start or a page cannot be added.
store::Result<void> printText(QPagedPaintDevice& device, const QString& text, const QFont& font, const QString& target);

}  // namespace editor
