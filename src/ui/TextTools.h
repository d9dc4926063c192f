#pragma once
#include <QString>

namespace ui {

// Puts the text on the system clipboard as plain text and reads it back, trimmed of spaces: the clipboard
// holds text only up to its first NUL, so that is where the result ends. The clipboard keeps the text.
QString ClipboardRoundTrip(const QString& text);

}  // namespace ui
