#pragma once
#include "shell/ProgramSettings.h"

#include <QPointer>
#include <QString>

class QWidget;

namespace shell {

class IdPassForm;
class OptionForm;
class SetForm;

// The three settings dialogs: modeless, made when first opened and gone when closed. The launcher has the
// main window as its owner, so that it stays in front of it; the other two have none.
class SettingsDialogs {
public:
    SettingsDialogs(ProgramSettings& settings, QString serverIni, QString accountIni, QWidget* owner);
    ~SettingsDialogs();

    void openSetForm();
    void openOptionForm();
    // The server dialog centred over `window`, in front of it.
    void openOptionFormOver(QWidget* window);
    void openIdPassForm();
    void closeAll();

    OptionForm* optionForm() const { return optionForm_; }
    IdPassForm* idPassForm() const { return idPassForm_; }
    SetForm* setForm() const { return setForm_; }

private:
    ProgramSettings& settings_;
    QString serverIni_, accountIni_;
    QWidget* owner_;
    QPointer<SetForm> setForm_;
    QPointer<OptionForm> optionForm_;
    QPointer<IdPassForm> idPassForm_;
};

}  // namespace shell
