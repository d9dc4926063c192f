#pragma once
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

// One mail a search found.
struct Hit {
    QString box;      // the box's file name as the data folder spells it: "vbmdata3.data", "vbmdata30.data"
    int mailbox = 0;  // 1…10 for the mailboxes, 0 for the sent history
    int n = 0;        // the record number, 1-based, as dump and headers count them
    QString subject;
    QString from;     // the sender; for the sent history, the addressee
    QString date;     // the record's Date text as stored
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
