#pragma once

class QAction;
class QMenu;
class QMenuBar;

namespace shell {

// The four top-level menus of the main window and their items, named as the tab switch and the
// text tools know them.
struct MainMenus {
    explicit MainMenus(QMenuBar* bar);
    // The four top-level menus together, as the tabs switch them.
    void setEnabled(bool enabled);

    QMenu *mFile, *msetti, *medit, *mhp;
    QAction *mnew, *mopen, *msave, *mprint, *mline, *mend, *midpass, *mall, *matamajump, *mbunmatujump, *mline3,
        *mkensaku, *mline2, *mcut, *mcopy, *mpaste, *mhp2;
};

}  // namespace shell
