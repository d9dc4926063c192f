#pragma once
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPrinter;
class QWidget;

namespace editor {

// The common dialog CommonDialog1 of the text tools: the open, save and print dialogs and the printer they
// choose. Each dialog is a replaceable function, so a test answers it (and prints to a PDF file) without a
// window of its own; by default they are Qt's dialogs over `owner`.
class CommonDialog : public QObject {
    Q_OBJECT
public:
    CommonDialog(QWidget* owner, QString folder);
    ~CommonDialog() override;

    QPrinter& printer() { return *printer_; }

    // The chosen file, or nothing on cancel.
    std::function<std::optional<QString>()> showOpen;
    std::function<std::optional<QString>()> showSave;
    // Sets the printer up; the number of copies, or nothing on cancel. `offerSelection`: the dialog offers
    // printing the selection.
    std::function<std::optional<int>(QPrinter& printer, bool offerSelection)> showPrinter;

private:
    std::optional<QString> fileDialog(bool save);
    std::optional<int> printDialog(QPrinter& printer, bool offerSelection);

    QWidget* owner_;
    QString folder_;  // where the next file dialog opens
    std::unique_ptr<QPrinter> printer_;
};

}  // namespace editor
