// The search service asked from two threads at once, as the window asks it: a search runs on a worker while the
// window's own thread asks whether the index is ready.
#include "MailBoxes.h"
#include "search/SearchService.h"
#include "store/RecordLayout.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Bytes thread `tid` of this process has read so far.
qint64 bytesReadBy(pid_t tid) {
    QFile io(QStringLiteral("/proc/self/task/%1/io").arg(tid));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

// The window asks at every Enter, on its own thread, while the search before may still be after its whole answer
// (tens of thousands of hits, seconds on a loaded machine): the question must not wait for that search.
TEST(SearchThreads, WhetherTheIndexIsReadyIsAnsweredWhileASearchRuns) {
    SearchFolder f;
    // Mailbox 7: a thousand long mails, read whole by a search (there is no index yet), which takes a while.
    {
        QFile box(f.folder.mailboxPath(7));
        ASSERT_TRUE(box.open(QIODevice::WriteOnly));
        store::Record r(store::kMailRecord);
        r.setText(store::fields::Subject, QStringLiteral("長い本文"));
        r.setText(store::fields::From, QStringLiteral("long@example.jp"));
        r.setText(store::fields::Date, QStringLiteral("Mon, 14 Dec 2026 09:00:00 +0900"));
        r.setText(store::fields::Body, QStringLiteral("いつもお世話になっております。ＡＢＣの件です。\r\n").repeated(600));
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(box.write(r.bytes()), r.bytes().size());
    }
    auto s = search::openSearch(f.folder);
    std::atomic_bool stop = false, returned = false;
    std::atomic<pid_t> worker = 0;
    search::Answer answer;
    std::thread searching([&] {
        worker = pid_t(::syscall(SYS_gettid));
        search::FindOptions options;
        options.cancel = &stop;
        answer = s->answer({QStringLiteral("存在しない")}, options);
        returned = true;
    });
    // Until the search is well into the boxes (it has read more than the small ones hold).
    while (worker == 0) std::this_thread::yield();
    const qint64 before = bytesReadBy(worker);
    while (!returned && bytesReadBy(worker) < before + (8 << 20))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(returned) << "the search ended before it could be asked beside: the box is too small";

    EXPECT_FALSE(s->ready());
    const bool searchEndedFirst = returned;
    stop = true;
    searching.join();
    EXPECT_FALSE(searchEndedFirst) << "ready() waited for the search to end";
    EXPECT_FALSE(answer.complete) << "the search was stopped, not waited for";
}

}  // namespace
