#include "search/BoxText.h"
#include "search/SearchIndex.h"
#include "search/SearchService.h"
#include "store/BoxWrites.h"
#include "store/RecordFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>
#include <ctime>

namespace search {
namespace {

// Appends noted in memory before they reach the index: a receive run appends hundreds of mails in a row, and one
// transaction for each would cost more than the appends. At most this long or this many notes.
constexpr qint64 kNotesForNs = 1'000'000'000;
constexpr int kMostNotes = 4096;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Follows the store's writes into the index of the box's data folder, where there is one (it is never made
// here). Appends in a row are noted in memory and written as one: from the box's status before the first to
// the status after the last, taken only if the index still describes the box as it was before the first. Until
// then the index does not match the box, so a search elsewhere reads the box; should the process die first,
// the next prepare() reads the box once. Every other note is written next, after the appends before it.
//
// The notes are written in order by a thread of the keeper's own, never by the thread that wrote the box: that
// is the window's, and a write to the index may wait seconds for another connection's (a build's batch, its
// closing merge, another program's notes). A note not yet written leaves the box unmatched, as above.
class IndexKeeper : public store::BoxWriteListener {
public:
    ~IndexKeeper() override {
        if (forkedChild()) {
            (void)writer_.release();  // the parent's thread, which this process does not have
            return;
        }
        flush();
        std::unique_lock lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        lock.unlock();
        if (writer_) writer_->join();
    }

    void recordWritten(const store::RecordFile& box, const struct stat& before, const struct stat& after, qint64 k0,
                       const QByteArray& record) override {
        std::lock_guard lock(mutex_);
        const Target t = targetOf(box);
        if (!t.index) return;
        if (k0 >= before.st_size / box.layout().length) {
            Run& run = runs_[{t.index.get(), t.box}];
            if (run.notes > 0 && !sameFile(run.last, before)) writeRun(t.box, run);  // a write unseen
            if (run.notes == 0) {
                run.index = t.index;
                run.first = before;
                run.sinceNs = nowNs();
            }
            run.last = after;
            ++run.notes;
            if (run.notes >= kMostNotes || nowNs() - run.sinceNs > kNotesForNs) writeRun(t.box, run);
        } else {
            writeRunOf(t);
            const quint64 sum = SearchIndex::sumOf(record.constData(), textFieldsOf(box.layout()));
            post([index = t.index, b = t.box, before, after, n = int(k0 + 1), sum] {
                index->rewritten(b, before, after, n, sum);
            });
        }
    }
    void flagCleared(const store::RecordFile& box, const struct stat& before, const struct stat& after,
                     qint64 k0) override {
        std::lock_guard lock(mutex_);
        const Target t = targetOf(box);
        if (!t.index) return;
        writeRunOf(t);
        post([index = t.index, b = t.box, before, after, n = int(k0 + 1)] { index->flagCleared(b, before, after, n); });
    }
    void compacted(const store::RecordFile& box, const struct stat& before, const struct stat& after,
                   const QList<qint64>& kept) override {
        std::lock_guard lock(mutex_);
        const Target t = targetOf(box);
        if (!t.index) return;
        writeRunOf(t);
        post([index = t.index, b = t.box, before, after, kept] { index->compacted(b, before, after, kept); });
    }

    // Writes every note taken, the runs of appends included, and returns once they are written.
    void flush() { written(false); }

    // The same, but gives up (false) once a note is found waiting for another connection's write lock.
    bool writtenUnlessWaiting() { return written(true); }

private:
    struct Target {
        std::shared_ptr<SearchIndex> index;
        int box = -1;
    };
    struct Run {
        std::shared_ptr<SearchIndex> index;
        struct stat first {}, last {};
        qint64 sinceNs = 0;
        int notes = 0;
    };

    void writeRun(int box, Run& run) {
        post([index = run.index, box, first = run.first, last = run.last] { index->appended(box, first, last); });
        run.notes = 0;
    }

    // A process forked from one that had started the keeper's thread: it has no such thread, and its notes are
    // dropped (its boxes are then read again, as when a process dies with its notes).
    bool forkedChild() const { return writer_ && writerPid_ != ::getpid(); }

    // Queues a write to the index for the keeper's thread (started at the first). Under mutex_.
    void post(std::function<void()> write) {
        if (forkedChild()) return;
        if (!writer_) {
            writerPid_ = ::getpid();
            writer_ = std::make_unique<std::thread>([this] { writeNotes(); });
        }
        queue_.push_back(std::move(write));
        wake_.notify_all();
    }

    void writeNotes() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            std::function<void()> write = std::move(queue_.front());
            queue_.pop_front();
            ++writing_;
            lock.unlock();
            write();  // may wait for the index's write lock: the threads that write boxes do not wait with it
            lock.lock();
            --writing_;
            waitingForLock_ = false;
            done_.notify_all();
        }
    }

    bool written(bool unlessWaiting) {
        std::unique_lock lock(mutex_);
        if (forkedChild()) return false;
        for (auto& [key, run] : runs_)
            if (run.notes > 0) writeRun(key.second, run);
        done_.wait(lock, [&] { return (queue_.empty() && writing_ == 0) || (unlessWaiting && waitingForLock_); });
        return queue_.empty() && writing_ == 0;
    }
    void writeRunOf(const Target& t) {
        const auto it = runs_.find({t.index.get(), t.box});
        if (it != runs_.end() && it->second.notes > 0) writeRun(t.box, it->second);
    }

    Target targetOf(const store::RecordFile& box) {
        // Known boxes are looked up by their path alone: a note costs no look at the folder.
        if (const auto known = targets_.constFind(box.path()); known != targets_.constEnd()) return *known;
        const QFileInfo fi(box.path());
        Target t;
        for (int i = 0; i < allBoxes().size(); ++i)
            if (allBoxes().at(i).name.compare(fi.fileName(), Qt::CaseInsensitive) == 0) t.box = i;
        if (t.box < 0) return {};
        // A folder found without an index is looked at again only once its entries changed (its status): a
        // receive run appends hundreds of mails, and looking for the index by every spelling lists the folder.
        // A note missed because an index appeared within the same tick leaves the box unmatched, as a process
        // that died would; the next prepare() reads it once.
        const QString folder = fi.absolutePath();
        struct stat folderNow {};
        const bool folderSeen = ::stat(QFile::encodeName(folder).constData(), &folderNow) == 0;
        if (const auto none = noIndex_.constFind(folder);
            folderSeen && none != noIndex_.constEnd() && sameFile(*none, folderNow))
            return {};
        const QString path = store::existingSpelling(folder, SearchIndex::fileName());
        auto it = open_.find(path);
        if (it == open_.end()) {
            // Opened once per folder.
            auto index = SearchIndex::open(path, false);
            if (!index) {
                // Kept only once the folder's last change is well past: its times tick coarsely, and an index
                // made in the same tick would leave them as they are.
                timespec now{};
                ::clock_gettime(CLOCK_REALTIME, &now);
                const qint64 ageNs = (qint64(now.tv_sec) - folderNow.st_ctim.tv_sec) * 1'000'000'000 +
                                     (now.tv_nsec - folderNow.st_ctim.tv_nsec);
                if (folderSeen && ageNs > 100'000'000) noIndex_.insert(folder, folderNow);
                return {};
            }
            index->onWaitForLock([this] {
                std::lock_guard lock(mutex_);
                waitingForLock_ = true;
                done_.notify_all();
            });
            it = open_.insert(path, std::shared_ptr<SearchIndex>(std::move(index)));
        }
        t.index = *it;
        targets_.insert(box.path(), t);
        return t;
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::function<void()>> queue_;  // notes for the keeper's thread, in the order taken
    int writing_ = 0;                           // a note taken off the queue and not yet written
    bool waitingForLock_ = false;               // ... which waits for another connection's write lock
    bool stopping_ = false;
    std::unique_ptr<std::thread> writer_;
    pid_t writerPid_ = 0;  // the process whose thread writer_ is
    QHash<QString, std::shared_ptr<SearchIndex>> open_;
    QHash<QString, Target> targets_;
    QHash<QString, struct stat> noIndex_;  // folders without an index, as they were when looked at
    std::map<std::pair<SearchIndex*, int>, Run> runs_;
};

IndexKeeper& keeper() {
    static IndexKeeper k;
    return k;
}

}  // namespace

void keepIndexCurrent() { store::setBoxWriteListener(&keeper()); }

void writeIndexNotes() { keeper().flush(); }

bool writeIndexNotesUnlessWaiting() { return keeper().writtenUnlessWaiting(); }

}  // namespace search
