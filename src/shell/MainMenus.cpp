/*
 * Builds the main window's menu bar in its constructor: four top-level menus, each filled in order
 * with its items and separator lines. Every menu, its bar action and every item takes its control
 * name as its object name, so other code can find it by that name. setEnabled later turns the four
 * menus on or off as a whole.
 */
#include "shell/MainMenus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace shell {
namespace {

// The name goes on both the menu and the action that stands for it in the bar, because enabling
// works on the action while the menu itself is what opens.
QMenu* menu(QMenuBar* bar, const char* name, const QString& title) {
    QMenu* m = bar->addMenu(title);
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    return m;
}

QAction* item(QMenu* m, const char* name, const QString& text) {
    QAction* a = m->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// Separators are actions too, so they carry names like the items.
QAction* line(QMenu* m, const char* name) {
    QAction* a = m->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

}  // namespace

MainMenus::MainMenus(QMenuBar* bar) {
    mFile = menu(bar, "mFile", QStringLiteral("ファイル(&F)"));
    mnew = item(mFile, "mnew", QStringLiteral("新規作成"));
    mopen = item(mFile, "mopen", QStringLiteral("開く"));
    msave = item(mFile, "msave", QStringLiteral("名前を付けて保存"));
    mprint = item(mFile, "mprint", QStringLiteral("印刷"));
    mline = line(mFile, "mline");
    mend = item(mFile, "mend", QStringLiteral("終了"));
    msetti = menu(bar, "msetti", QStringLiteral("設定"));
    midpass = item(msetti, "midpass", QStringLiteral("ID,PASS,パスワード"));
    medit = menu(bar, "medit", QStringLiteral("編集(&E)"));
    mall = item(medit, "mall", QStringLiteral("全て選択"));
    matamajump = item(medit, "matamajump", QStringLiteral("文頭へジャンプ"));
    mbunmatujump = item(medit, "mbunmatujump", QStringLiteral("文末へジャンプ"));
    mline3 = line(medit, "mline3");
    mkensaku = item(medit, "mkensaku", QStringLiteral("検索"));
    mline2 = line(medit, "mline2");
    mcut = item(medit, "mcut", QStringLiteral("切り取り"));
    mcopy = item(medit, "mcopy", QStringLiteral("コピー"));
    mpaste = item(medit, "mpaste", QStringLiteral("貼付け"));
    mhp = menu(bar, "mhp", QStringLiteral("HomePage"));
    mhp2 = item(mhp, "mhp2", QStringLiteral("作者ホームページ"));
}

// Only the bar actions change; the items keep their own enabled state and simply cannot be reached
// while their menu is off.
void MainMenus::setEnabled(bool enabled) {
    for (QMenu* m : {mFile, msetti, medit, mhp}) m->menuAction()->setEnabled(enabled);
}

}  // namespace shell
