// One window per program folder: a later start with a mailto: link hands the link to the window that runs.
#include "ShellTestSupport.h"
#include "compose/ComposeScreen.h"
#include "shell/MainForm.h"
#include "shell/SingleWindow.h"
#include "ui/Navigator.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <atomic>
#include <thread>

#include <unistd.h>

namespace {

const QString kWindowProgram = QStringLiteral(TARNWICK_PROGRAM_DIR "/Tarnwick");

// The window's program placed in `folder`, which makes that folder its program folder (a hard link where the
// file system allows one, a copy otherwise).
bool placeProgram(const QString& folder) {
    const QString target = folder + QStringLiteral("/Tarnwick");
    if (::link(QFile::encodeName(kWindowProgram).constData(), QFile::encodeName(target).constData()) == 0) return true;
    return QFile::copy(kWindowProgram, target) &&
           QFile::setPermissions(target, QFile::permissions(kWindowProgram));
}

// Runs `work` on a thread of its own while this thread keeps the window's events going; returns when it ended.
template <class Work>
void whileEventsRun(Work work) {
    std::atomic<bool> done = false;
    std::thread thread([&] {
        work();
        done = true;
    });
    for (int waited = 0; !done && waited < 30000; waited += 20) QTest::qWait(20);
    thread.join();
}

class HandOver : public FormTest {};

TEST_F(HandOver, ALaterStartWithALinkFillsTheComposeScreenOfTheRunningWindow) {
    const auto lock = shell::claimProgramFolder(program.folder());
    ASSERT_TRUE(lock);
    shell::LinkReceiver links;
    ASSERT_TRUE(links.listen(program.folder())) << links.error().toStdString();
    showForm();
    QObject::connect(&links, &shell::LinkReceiver::linkReceived, form.get(), &MainForm::openMailLink);
    ASSERT_TRUE(placeProgram(program.root()));

    // The second start, as the desktop makes it for a clicked link.
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(program.root() + QStringLiteral("/Tarnwick"),
                 {QStringLiteral("mailto:taro@example.jp?subject=%E5%BE%A1%E8%A6%8B%E7%A9%8D&body=a%0D%0Ab")});
    ASSERT_TRUE(second.waitForStarted(10000));
    for (int waited = 0; second.state() != QProcess::NotRunning && waited < 30000; waited += 20) QTest::qWait(20);
    ASSERT_EQ(second.state(), QProcess::NotRunning) << "the second start did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    auto* screen = child<compose::ComposeScreen>(form.get(), QStringLiteral("Frame3"));
    ASSERT_NE(screen, nullptr);
    for (int waited = 0; screen->ToText->text().isEmpty() && waited < 5000; waited += 20) QTest::qWait(20);
    EXPECT_EQ(form->navigator().shown(), ui::ScreenState::Compose);
    EXPECT_EQ(screen->ToText->text(), QStringLiteral("taro@example.jp"));
    EXPECT_EQ(screen->SubjectText->text(), QStringLiteral("御見積"));
    EXPECT_EQ(screen->BodyText->toPlainText(), QStringLiteral("a\nb"));
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
}

TEST(HandOverLink, ReachesTheWindowWhereverItsSocketHadToGo) {
    QTemporaryDir dir;
    // A socket left by a window that ended without closing it; and a folder whose path is too long for a
    // socket beside it.
    const QString shortRoot = dir.path() + QStringLiteral("/short");
    const QString longRoot = dir.path() + u'/' + QString(60, u'長');
    for (const QString& root : {shortRoot, longRoot}) {
        SCOPED_TRACE(root.toStdString());
        ASSERT_TRUE(QDir().mkpath(root));
        const store::ProgramFolder folder(root);
        const QString socket = shell::linkSocketPath(folder);
        EXPECT_LE(QFile::encodeName(socket).size(), 107);
        EXPECT_EQ(socket.startsWith(root), root == shortRoot);
        // Nobody listens yet.
        EXPECT_FALSE(shell::handOverLink(folder, QStringLiteral("mailto:a@example.jp"), 500));
        if (root == shortRoot) {
            QFile stale(socket);
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        }

        shell::LinkReceiver receiver;
        ASSERT_TRUE(receiver.listen(folder)) << receiver.error().toStdString();
        QStringList received;
        QObject::connect(&receiver, &shell::LinkReceiver::linkReceived, [&](const QString& l) { received << l; });
        bool handed = false;
        const QString link = QStringLiteral("mailto:a@example.jp?subject=%E4%BB%B6&body=line1%0Aline2");
        whileEventsRun([&] { handed = shell::handOverLink(folder, link); });
        EXPECT_TRUE(handed);
        for (int waited = 0; received.isEmpty() && waited < 5000; waited += 20) QTest::qWait(20);
        EXPECT_EQ(received, QStringList{link});
    }
}

TEST(HandOverLink, AStartWhoseLinkFindsNoWindowListeningIsToldSo) {
    TempProgram program;
    MessageBoxAnswerer boxes;
    const auto first = shell::claimProgramFolder(program.folder());
    ASSERT_NE(first, nullptr);
    // The folder's window holds the lock but takes no links (one of an earlier version, say).
    EXPECT_EQ(shell::claimProgramFolder(program.folder(), QStringLiteral("mailto:a@example.jp")), nullptr);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("既に起動しています")));
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("メールのリンクを起動中のウィンドウに渡せませんでした。")));
}

}  // namespace
