/*
 * Builds the small settings launcher: its two buttons only re-emit their clicks as
 * accountRequested and serverRequested, and the receiver opens the dialogs. It is modeless and
 * deletes itself on close.
 */
#include "shell/SetForm.h"

#include "ui/Twips.h"

#include <QPushButton>

namespace shell {

namespace {
const QString kSetCaption = QStringLiteral("ID.PASS.サーバー設定");
const QString kAccountCaption = QStringLiteral("ID/PASS");
const QString kServerCaption = QStringLiteral("POPサーバー");
}  // namespace

SetForm::SetForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SetForm"));
    setWindowTitle(kSetCaption);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    Command1 = new QPushButton(kAccountCaption, this);
    Command1->setObjectName(QStringLiteral("Command1"));
    ui::place(Command1, 300, 300, 2000, 480);
    Command2 = new QPushButton(kServerCaption, this);
    Command2->setObjectName(QStringLiteral("Command2"));
    ui::place(Command2, 2500, 300, 2000, 480);
    // The 4800-twip width leaves 300 twips on each side; the second button ends at 2500 + 2000 =
    // 4500.
    setFixedSize(ui::toPixels(4800), ui::toPixels(1080));
    connect(Command1, &QPushButton::clicked, this, &SetForm::accountRequested);
    connect(Command2, &QPushButton::clicked, this, &SetForm::serverRequested);
}

}  // namespace shell
