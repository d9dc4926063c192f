#pragma once
#include "shell/ProgramSettings.h"

#include <QPointer>
#include <QString>

class QWidget;

namespace shell {

class IdPassForm;
class OptionForm;
class SetForm;

// The three settings dialogs: modeless, without an owner, made when first opened and gone when closed.
class SettingsDialogs {
public:
    SettingsDialogs(ProgramSettings& settings, QString serverIni, QString accountIni);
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
    QPointer<SetForm> setForm_;
    QPointer<OptionForm> optionForm_;
    QPointer<IdPassForm> idPassForm_;
};

}  // namespace shell
