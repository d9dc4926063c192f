#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace store {
class ProgramFolder;
}

namespace search {

// The list texts (subject, sender, date) of many hits, as UTF-8, in blocks small enough to come from memory the
// process has used before: a large block is new pages, and touching a new page costs more than copying the
// texts on it.
class HitTexts {
public:
    HitTexts() = default;
    HitTexts(HitTexts&&) = default;
    HitTexts& operator=(HitTexts&&) = default;
    ~HitTexts();
    // Adds a hit's texts; where they start, for text().
    qsizetype append(QByteArrayView subject, QByteArrayView from, QByteArrayView date);
    // Text 0 (subject), 1 (sender) or 2 (date) of the hit at `at`.
    QString text(qsizetype at, int which) const;
    // One hit's texts alone, in a block of their own size at 0: a hit read from a box is made on its own.
    static std::shared_ptr<const HitTexts> single(QByteArrayView subject, QByteArrayView from, QByteArrayView date);

private:
    static constexpr qsizetype kBlock = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    qsizetype used_ = kBlock;  // of the last block
    bool spare_ = true;        // the blocks are of kBlock bytes, given back for the next answer
};

// One mail a search found.
class Hit {
public:
    Hit() = default;
    Hit(QString boxName, int mailboxNumber, int record, const QString& subject, const QString& from,
        const QString& date);
    // A hit whose texts are kept with those of many others, from `at` on: they are made into strings only when
    // asked for (an answer may hold a hundred thousand hits).
    Hit(QString boxName, int mailboxNumber, int record, std::shared_ptr<const HitTexts> texts, qsizetype at)
        : box(std::move(boxName)), mailbox(mailboxNumber), n(record), texts_(std::move(texts)), at_(at) {}

    QString box;      // the box's file name as the data folder spells it: "vbmdata3.data", "vbmdata30.data"
    int mailbox = 0;  // 1…10 for the mailboxes, 0 for the sent history
    int n = 0;        // the record number, 1-based, as dump and headers count them
    QString subject() const { return text(0); }
    QString from() const { return text(1); }  // the sender; for the sent history, the addressee
    QString date() const { return text(2); }  // the record's Date text as stored

private:
    QString text(int which) const { return texts_ ? texts_->text(at_, which) : QString(); }
    std::shared_ptr<const HitTexts> texts_;
    qsizetype at_ = 0;
};

// How far an index build has come: done of total records.
using Progress = std::function<void(qint64 done, qint64 total)>;

// What a search is asked beyond its terms.
struct FindOptions {
    QStringList boxes;  // file names as in Hit::box; all eleven when empty
    // > 0: the newest this many hits are enough (more may come, all of them when the boxes had to be read);
    // 0: every hit.
    size_t newest = 0;
    // Stops the search early when it becomes true (a newer search replaces it).
    const std::atomic_bool* cancel = nullptr;
};

// A search's answer: newest first. `complete`: `hits` is every hit; false when only the newest were given or
// the search was cancelled (then `hits` may be anything).
struct Answer {
    std::vector<Hit> hits;
    bool complete = true;
};

// The search over the ten mailboxes and the sent history. UI-free; the window and tarnwick-data use it.
class SearchService {
public:
    virtual ~SearchService() = default;

    // Every live record of `boxes` (file names as in Hit::box; all eleven when empty) whose subject, sender or
    // body holds every term, compared after NFKC and case folding; newest first. Always the right answer:
    // an index is used only where it matches the boxes, the rest is read from the boxes themselves.
    virtual std::vector<Hit> find(const QStringList& terms, const QStringList& boxes = {}) = 0;

    // The same, with a limit and a way to stop it. A service that has neither answers by find().
    virtual Answer answer(const QStringList& terms, const FindOptions& options) {
        Answer a{find(terms, options.boxes), true};
        if (options.cancel && options.cancel->load()) a.complete = false;
        return a;
    }

    // Brings the index up to date (builds it on first use). May run on a worker thread while find() runs on
    // another; stops early, returning false, when *cancel becomes true. False also when it could not write.
    virtual bool prepare(const Progress& progress, const std::atomic_bool* cancel = nullptr) = 0;

    // True when find() would answer from the index alone, without reading the boxes.
    virtual bool ready() const = 0;

    // Why the last find() may have missed hits (a box that could not be read: its path and the system's
    // reason); empty when it read everything it was asked to.
    virtual QString lastError() const { return QString(); }
};

// The search over the program folder `folder`.
std::unique_ptr<SearchService> openSearch(const store::ProgramFolder& folder);

// Has this process's writes to the boxes (appends, deletion marks, compactions through store::RecordFile) keep
// the search index of their data folder current as they happen, so it never needs to read a box again for
// them. Call once at start; calling again does nothing more.
void keepIndexCurrent();

// The terms of what a user typed: split at ASCII and full-width spaces, empty pieces dropped.
QStringList splitTerms(const QString& typed);

}  // namespace search
