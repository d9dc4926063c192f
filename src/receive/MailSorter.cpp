#include "receive/MailSorter.h"
#include "store/Cp932.h"


#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace receive {

// The boxes' bytes go to disk while the run goes on: every few megabytes a box is flushed (fdatasync) on this
// thread, so the flush before QUIT finds little left to write and the two do not wait on each other. It is a
// head start only: the flush before QUIT is the one the run relies on. A failure is kept and reported by that
// flush, since the system tells a failed write back only once per open file, and this thread may be the one
// that hears it.
class MailSorter::Flusher {
public:
    ~Flusher() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // Flushes `fd` (a box held open) soon; `path` names it in an error.
    void request(int fd, const QString& path) {
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
            waiting_.insert({fd, path});
        }
        wake_.notify_one();
    }
    // Waits until every request so far is done; the first failure since the last wait.
    store::Result<void> wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return waiting_.empty() && !busy_; });
        store::Result<void> result = failure_ ? store::Result<void>(*failure_) : store::Result<void>();
        failure_.reset();
        return result;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
            if (waiting_.empty()) return;  // stopped with nothing left
            const auto [fd, path] = *waiting_.begin();
            waiting_.erase(waiting_.begin());
            busy_ = true;
            lock.unlock();
            int err = 0;
            while (::fdatasync(fd) != 0 && (err = errno) == EINTR) err = 0;
            lock.lock();
            busy_ = false;
            if (err != 0 && !failure_) failure_ = store::StoreError{path, store::systemReason(err)};
            if (waiting_.empty()) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::set<std::pair<int, QString>> waiting_;
    bool busy_ = false;
    bool stop_ = false;
    std::optional<store::StoreError> failure_;
    std::thread thread_;
};

MailSorter::MailSorter(store::ProgramFolder folder) : folder_(std::move(folder)) {}

// The flush thread ends before the boxes it may be flushing are closed.
MailSorter::~MailSorter() { flusher_.reset(); }

using Box = ReceiveScreen::Box;

int MailSorter::chooseMailbox(const ReceiveScreen& screen, const QString& sender) {
    // A slot nobody registered holds the empty text: a mail without a sender belongs to none of them.
    if (sender.isEmpty()) return 10;
    for (int slot = 1; slot <= 9; ++slot)
        if (screen.sortAddress(slot) == sender) return slot;
    return 10;
}

store::Result<MailSorter::Stored> MailSorter::SortAndStore(ReceiveScreen& screen, const Shown& mail,
                                                           const store::Record& record) {
    const int k = chooseMailbox(screen, mail.sender);
    const QString oldCounter = screen.newCounter(k);
    bool numeric = false;
    const int count = oldCounter.trimmed().toInt(&numeric);
    screen.setNewCounter(k, QString::number((numeric ? count : 0) + 1));

    screen.setText(Box::Text7, mail.subject);
    screen.setText(Box::Text8, mail.sender);
    screen.setText(Box::Text9, mail.date);
    screen.setText(Box::rtfEd, mail.body);
    screen.setText(Box::Text28, QString());
    screen.setText(Box::Text29, QString::number(screen.listRowCount()));

    auto stored = StoreMail(k, record);
    if (!stored) {
        screen.setNewCounter(k, oldCounter);  // the mail is not in the box: do not announce it
        return stored.error();
    }
    return Stored{k, *stored};
}

namespace {

// How much of a box is written between two flushes on the flush thread.
constexpr qint64 kFlushAheadBytes = 2 * 1024 * 1024;

}  // namespace

store::Result<int> MailSorter::StoreMail(int mailbox, const store::Record& r) {
    auto it = touched_.find(mailbox);
    if (it == touched_.end()) {
        // Held open from before the first append, so every record of the run is known to go into this file.
        // Its name is looked up once per run: a file that takes the name later is caught as replaced.
        auto box = std::make_unique<store::HeldBox>(folder_.mailbox(mailbox));
        if (auto opened = box->open(); !opened) return opened.error();
        it = touched_.emplace(mailbox, Touched{std::move(box), 0}).first;
    }
    Touched& t = it->second;
    auto n = t.box->append(r, [&](int number) {
        if (beforeAppend) beforeAppend(mailbox, number, r);
    });
    if (!n) return n;
    // The disk takes the records while the run goes on, so the flush before QUIT has little left to wait for.
    t.unsent += store::kMailRecord.length;
    if (t.unsent >= kFlushAheadBytes) {
        if (!flusher_) flusher_ = std::make_unique<Flusher>();
        flusher_->request(t.box->fd(), t.box->file().path());
        t.unsent = 0;
    }
    return n;
}

store::Result<void> MailSorter::syncTouched(const std::function<void()>& meanwhile) {
    store::Result<void> result;
    bool created = false;
    // Every box is flushed on the flush thread (each in the file written), together with whatever else is
    // flushed here meanwhile: the disk takes them in one go rather than one after the other.
    if (!touched_.empty() && !flusher_) flusher_ = std::make_unique<Flusher>();
    for (auto& [mailbox, t] : touched_) {
        flusher_->request(t.box->fd(), t.box->file().path());
        created = created || t.box->created();
    }
    if (meanwhile) meanwhile();
    // A box file made by this run is in its folder for good only once the folder is flushed too.
    if (created) {
        if (auto synced = store::syncFolder(folder_.dataFolder()); !synced) result = synced.error();
    }
    if (flusher_) {
        if (auto synced = flusher_->wait(); !synced && result) result = synced.error();
    }
    // The records were flushed in the file written, and that file must still be the one its path names.
    for (auto& [mailbox, t] : touched_) {
        if (result && !t.box->stillAtPath()) result = store::StoreError{t.box->file().path(), store::HeldBox::replacedReason()};
    }
    touched_.clear();
    return result;
}

}  // namespace receive
