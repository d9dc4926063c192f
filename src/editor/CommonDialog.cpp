/*
 * Supplies the default open, save and print dialogs that CommonDialog's replaceable functions
 * start with, each modal over the owner.
 */
#include "editor/CommonDialog.h"

#include "editor/TextEditor.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

namespace editor {

CommonDialog::CommonDialog(QWidget* owner, QString folder)
    : QObject(owner), owner_(owner), folder_(std::move(folder)), printer_(std::make_unique<QPrinter>()) {
    setObjectName(QStringLiteral("CommonDialog1"));
    // Only these default functions move folder_, so a replacement function leaves the start folder
    // alone.
    showOpen = [this] { return fileDialog(false); };
    showSave = [this] { return fileDialog(true); };
    showPrinter = [this](QPrinter& printer, bool offerSelection) { return printDialog(printer, offerSelection); };
}

CommonDialog::~CommonDialog() = default;

std::optional<QString> CommonDialog::fileDialog(bool save) {
    QFileDialog dialog(owner_, QString(), folder_, kFileFilter);
    dialog.setObjectName(QStringLiteral("CommonDialog1File"));
    // Open: the file must exist. Save: its folder must exist, and an existing file is replaced only after asking.
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    // Cancel, or an accepted dialog with no file, gives nothing and leaves folder_ as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    // The next open or save dialog starts in the folder of the file just chosen.
    folder_ = QFileInfo(chosen).absolutePath();
    return chosen;
}

std::optional<int> CommonDialog::printDialog(QPrinter& printer, bool offerSelection) {
    QPrintDialog dialog(&printer, owner_);
    dialog.setObjectName(QStringLiteral("CommonDialog1Print"));
    dialog.setOption(QAbstractPrintDialog::PrintSelection, offerSelection);
    // Only the whole text or the selection can be chosen, never a page range.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The copies are printed as jobs of their own, each of one copy.
    const int copies = std::max(1, printer.copyCount());
    printer.setCopyCount(1);
    return copies;
}

}  // namespace editor
