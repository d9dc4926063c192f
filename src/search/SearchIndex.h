#pragma once
#include "search/BoxText.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/stat.h>

struct sqlite3;
struct sqlite3_stmt;

namespace search {

// The index beside the data ("search.db" in the data folder): an SQLite FTS5 table of the folded subject,
// sender and body of every indexed record (tokenizer "tarnwick_ngram", pairs of characters),
// which record each row is, and what each box looked like when it was last matched against the index. A
// cache: the boxes are never changed by it, it may be deleted at any time, and a box is answered from it
// only while the box is the file, size and times it describes.
class SearchIndex {
public:
    static QString fileName() { return QStringLiteral("search.db"); }

    // Opens the index file; `create` makes it when missing. Null (with *error) when it cannot.
    static std::unique_ptr<SearchIndex> open(const QString& path, bool create, QString* error = nullptr);
    ~SearchIndex();

    // What the index knows of a box.
    struct BoxState {
        bool known = false;
        qint64 dev = 0, ino = 0, size = 0, mtimeNs = 0, ctimeNs = 0;
        qint64 seenNs = 0;  // when that status was taken
        int indexed = 0;    // records 1 … indexed are in the index (each live one as a row); later ones are not
    };
    BoxState state(int box) const;
    // Whether a box whose status is `st` is the box the state describes (same file, size and times, and
    // those times taken late enough to prove no write went unseen).
    static bool matches(const BoxState& s, const struct stat& st, const QString& folder);

    // A row of the index: an indexed record.
    struct Found {
        qint64 id = 0;  // the row
        int box = 0;
        int n = 0;
        qint64 stamp = 0;
        int bodyLength = 0;  // bytes of Body's text, as usedLength() gives them
        // Where the list's fields as the record holds them (Hit's texts) start in find()'s `texts`.
        qsizetype texts = -1;
    };
    // The rows offered to find()'s `take` at a time (a search reads the records of a batch's rows at once).
    static constexpr size_t kOfferBatch = 128;
    // Keeps the rows of a batch it wants, erasing the others (in order); true ends the search after them.
    using Take = std::function<bool(std::vector<Found>& batch)>;
    // The indexed records of the boxes (records 1 … upTo[box]) that may hold every term, newest first by their
    // date stamp (rows of one stamp in no set order), offered to `take` in batches of up to kOfferBatch rows;
    // the rows it keeps are added to `out`. `newestFirst`: only the first few are likely to be kept, so many
    // rows found are not all read first. *checkNeeded: a record offered may hold the pairs of a term of three
    // characters or more without the term itself, so each must be compared with the record. False when the
    // query failed or *cancel became true.
    // The texts of the rows read are added to `texts`.
    bool find(const QStringList& foldedTerms, const std::vector<int>& upTo, const Take& take,
              std::vector<Found>& out, HitTexts& texts, bool* checkNeeded, QString* error,
              const std::atomic_bool* cancel, bool newestFirst) const;

    // Brings every box up to date. Stops early (false) when *cancel becomes true or it could not write.
    bool update(const QString& dataFolder, const Progress& progress, const std::atomic_bool* cancel,
                QString* error);

    // What the store tells after its writes (see IndexKeeper), each in one transaction.
    void appended(int box, const struct stat& before, const struct stat& after);
    void rewritten(int box, const struct stat& before, const struct stat& after, int n, quint64 sum);
    void flagCleared(int box, const struct stat& before, const struct stat& after, int n);
    void compacted(int box, const struct stat& before, const struct stat& after, const QList<qint64>& kept);

    // Calls `waiting` (on the writing thread) when a write of this connection finds another holding the index's
    // write lock, before it waits for it (up to 10 s, as every connection does).
    void onWaitForLock(std::function<void()> waiting);

    // A record's check: its searchable fields, so a row of the index is known to be that record still.
    static quint64 sumOf(const char* record, const TextFields& f);

private:
    explicit SearchIndex(sqlite3* db) : db_(db) {}
    bool exec(const char* sql, QString* error = nullptr) const;
    void setState(int box, const struct stat& st, qint64 seenNs, int indexed);
    bool reconcile(int box, const QString& path, const Progress& progress, const std::atomic_bool* cancel,
                   qint64& done, qint64 total, QString* error);
    bool indexRecords(int box, const char* const* records, const int* numbers, int count, QString* error);
    bool dropGhostsIfMany(QString* error);
    bool optimizeIfGrown(QString* error);
    sqlite3* db_;
    sqlite3_stmt* appendNote_ = nullptr;
    std::function<void()> waiting_;
    qint64 waitSinceNs_ = 0;
    qint64 fresh_ = 0;  // records indexed by the running update
    mutable std::mutex mutex_;
    // The rows a running find() found, by number, for its pass over the table (SQL function tarnwick_found).
    mutable const std::vector<bool>* found_ = nullptr;
    // find()'s lists, kept from search to search (memory given back to the system is new pages again).
    mutable std::vector<qint64> ids_;
    mutable std::vector<Found> rows_;
    mutable std::vector<std::pair<qint64, quint32>> order_;
};

qint64 nowNs();

// Writes the notes this process took but has not yet written to an index (see keepIndexCurrent()), and
// returns once they are written: an update first calls it, so that what this process wrote matches.
void writeIndexNotes();
// The same for a search and for the window's question whether the index is ready: false, at once, should a
// note wait for another connection's write lock (a build's batch may hold it for seconds); the box is then
// unmatched, and read from the box, until the note is written.
bool writeIndexNotesUnlessWaiting();

}  // namespace search
