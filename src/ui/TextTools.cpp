/*
 * Passes text through the system clipboard and returns what comes back, cut at the first NUL and
 * trimmed.
 */
#include "ui/TextTools.h"

#include "store/Cp932.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ui {

QString ClipboardRoundTrip(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(store::CutAtNul(text));
    return store::trimSpaces(clipboard->text());
}

}  // namespace ui
