#include "ui/TextTools.h"

#include "store/Cp932.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ui {

QString trimSpaces(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin) == u' ') ++begin;
    while (end > begin && text.at(end - 1) == u' ') --end;
    return text.mid(begin, end - begin);
}

QString ClipboardRoundTrip(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(store::CutAtNul(text));
    return trimSpaces(clipboard->text());
}

}  // namespace ui
