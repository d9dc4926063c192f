#pragma once
#include <QString>

namespace ui {

// Removes leading and trailing space characters only; line breaks and other blanks stay.
QString trimSpaces(const QString& text);

// Puts the text on the system clipboard as plain text and reads it back, trimmed of spaces: the clipboard
// holds text only up to its first NUL, so that is where the result ends. The clipboard keeps the text.
QString ClipboardRoundTrip(const QString& text);

}  // namespace ui
