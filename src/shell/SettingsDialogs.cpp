/*
 * Opens each of the three settings dialogs on demand and reuses the one already open. Each
 * QPointer turns null once its dialog deletes itself on close, so the next open makes a fresh
 * dialog that reads the current settings. The server and account dialogs edit settings_ in place,
 * so the window sees a confirmed change at once.
 */
#include "shell/SettingsDialogs.h"

#include "shell/IdPassForm.h"
#include "shell/OptionForm.h"
#include "shell/SetForm.h"

namespace shell {

SettingsDialogs::SettingsDialogs(ProgramSettings& settings, QString serverIni, QString accountIni, QWidget* owner)
    : settings_(settings), serverIni_(std::move(serverIni)), accountIni_(std::move(accountIni)), owner_(owner) {}

SettingsDialogs::~SettingsDialogs() {
    // They go with the window.
    delete setForm_;
    delete optionForm_;
    delete idPassForm_;
}

void SettingsDialogs::openSetForm() {
    if (!setForm_) {
        setForm_ = new SetForm(owner_);
        // The launcher is the context of both connections, so they end when it is deleted.
        QObject::connect(setForm_, &SetForm::accountRequested, setForm_, [this] { openIdPassForm(); });
        QObject::connect(setForm_, &SetForm::serverRequested, setForm_, [this] { openOptionForm(); });
    }
    setForm_->show();
    setForm_->raise();
}

void SettingsDialogs::openOptionForm() {
    if (!optionForm_) optionForm_ = new OptionForm(settings_.server, serverIni_);
    optionForm_->show();
    optionForm_->raise();
}

void SettingsDialogs::openOptionFormOver(QWidget* window) {
    openOptionForm();
    // The size must be final before centring, because the offset is half the dialog's width and
    // height.
    optionForm_->adjustSize();
    optionForm_->move(window->frameGeometry().center() - QPoint(optionForm_->width() / 2, optionForm_->height() / 2));
    optionForm_->activateWindow();
}

void SettingsDialogs::openIdPassForm() {
    if (!idPassForm_) idPassForm_ = new IdPassForm(settings_, accountIni_);
    idPassForm_->show();
    idPassForm_->raise();
}

void SettingsDialogs::closeAll() {
    for (QWidget* dialog :
         {static_cast<QWidget*>(setForm_), static_cast<QWidget*>(optionForm_), static_cast<QWidget*>(idPassForm_)})
        if (dialog) dialog->close();
}

}  // namespace shell
