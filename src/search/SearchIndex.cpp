#include "search/SearchIndex.h"

#include "search/BoxFile.h"
#include "search/Folding.h"
#include "search/Tokenizer.h"
#include "store/ListIndex.h"
#include "store/RecordFile.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <time.h>
#include <unordered_map>

namespace search {

qint64 nowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

namespace {

// Raised whenever the tables or the tokenizer change: an index of another version is built anew.
constexpr int kVersion = 4;
// On a file system whose times are coarse, a write in the same tick as a look at the times leaves them as
// they were: the times prove nothing until they are older than this when they are read.
constexpr qint64 kCoarseTickNs = 2'000'000'000;
// Records written per transaction while building (each commit writes a segment of the word table, which are
// merged later: fewer, larger ones cost less), yet short enough that the store's notes get their turn.
constexpr int kBatch = 1024;
// An update that indexed at least this many records leaves the word table merged into one segment.
constexpr qint64 kOptimizeAfter = 10000;
// Records read from a box at a time (about 4 MB).
constexpr int kReadRecords = 128;
// How long a write waits for another connection's write lock before it gives up.
constexpr int kLockWaitMs = 10'000;

qint64 ns(const timespec& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK; }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool ok() const { return ok_; }
    sqlite3_stmt* get() const { return s_; }
    Stmt& bind(int i, qint64 v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Stmt& bind(int i, const QByteArray& text) {
        sqlite3_bind_text(s_, i, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bind(int i, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(s_, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return sqlite3_step(s_); }
    bool run() {
        const int rc = sqlite3_step(s_);
        sqlite3_reset(s_);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    void reset() { sqlite3_reset(s_); }
    qint64 integer(int col) const { return sqlite3_column_int64(s_, col); }
    QByteArrayView bytes(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
        return QByteArrayView(p, sqlite3_column_bytes(s_, col));
    }
    QString text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
        return QString::fromUtf8(p, sqlite3_column_bytes(s_, col));
    }

private:
    sqlite3_stmt* s_ = nullptr;
    bool ok_ = false;
};

QString lastError(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

QString quoted(QString t) {
    t.replace(u'"', QStringLiteral("\"\""));
    return u'"' + t + u'"';
}

// The FTS5 query of folded terms: a term of one or two characters is one token; a longer one needs every pair
// of it in the record, which the caller then checks (the index keeps no positions).
QString matchExpression(const QStringList& foldedTerms, bool* checkNeeded) {
    QStringList parts;
    *checkNeeded = false;
    for (const QString& t : foldedTerms) {
        const QList<uint> chars = t.toUcs4();
        if (chars.size() <= 2) {
            parts << quoted(t);
            continue;
        }
        *checkNeeded = true;
        QStringList pairs;
        for (qsizetype i = 0; i + 1 < chars.size(); ++i) {
            const QString pair = quoted(QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData() + i), 2));
            if (!pairs.contains(pair)) pairs << pair;
        }
        parts << pairs;
    }
    return parts.join(QStringLiteral(" AND "));
}

bool sameStat(const SearchIndex::BoxState& s, const struct stat& st) {
    return s.known && s.dev == qint64(st.st_dev) && s.ino == qint64(st.st_ino) && s.size == qint64(st.st_size) &&
           s.mtimeNs == ns(st.st_mtim) && s.ctimeNs == ns(st.st_ctim);
}

quint64 fnv(quint64 h, const char* p, qsizetype n) {
    for (qsizetype i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 1099511628211ull;
    }
    return h;
}

bool live(const char* record, const TextFields& f) { return std::memcmp(record + f.flag->offset, "\0\0", 2) != 0; }

}  // namespace

quint64 SearchIndex::sumOf(const char* record, const TextFields& f) {
    quint64 h = 14695981039346656037ull;
    for (const store::Field* field : {f.subject, f.sender, f.date, f.body}) {
        h = fnv(h, record + field->offset, usedLength(record, *field));
        h = fnv(h, "\x01", 1);
    }
    // SQLite keeps signed 64-bit integers: the top bit is dropped so the value reads back the same.
    return h & 0x7fffffffffffffffull;
}

std::unique_ptr<SearchIndex> SearchIndex::open(const QString& path, bool create, QString* error) {
    if (!create && !QFileInfo::exists(path)) return nullptr;
    sqlite3* db = nullptr;
    // No mutex of SQLite's own (each of its calls took one): a connection is only ever used under a lock of ours
    // (the index's, the search's, ready()'s) or by the keeper's one writing thread, by one thread at a time.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK) {
        if (error) *error = path + QStringLiteral(": ") + lastError(db);
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<SearchIndex> index(new SearchIndex(db));
    sqlite3_busy_timeout(db, kLockWaitMs);
    // tarnwick_found(id): whether the running find() found row id, so a pass over the table makes only the rows
    // found into results.
    sqlite3_create_function_v2(
        db, "tarnwick_found", 1, SQLITE_UTF8, &index->found_,
        [](sqlite3_context* ctx, int, sqlite3_value** argv) {
            const auto* found = *static_cast<const std::vector<bool>* const*>(sqlite3_user_data(ctx));
            const sqlite3_int64 id = sqlite3_value_int64(argv[0]);
            sqlite3_result_int(ctx, found && id >= 0 && size_t(id) < found->size() && (*found)[size_t(id)]);
        },
        nullptr, nullptr, nullptr);
    if (registerTokenizer(db) != SQLITE_OK || !index->exec("PRAGMA journal_mode=WAL", error) ||
        !index->exec("PRAGMA synchronous=NORMAL", error))
        return nullptr;
    index->exec("PRAGMA mmap_size=1073741824");
    int version = 0;
    {
        Stmt v(db, "SELECT value FROM meta WHERE key = 'version'");
        if (v.ok() && v.step() == SQLITE_ROW) version = int(v.integer(0));
    }
    if (version == kVersion) return index;
    if (!create) return nullptr;
    // Another version, or a new file: built anew.
    const bool made =
        index->exec("BEGIN IMMEDIATE", error) && index->exec("DROP TABLE IF EXISTS words", error) &&
        index->exec("DROP TABLE IF EXISTS docs", error) && index->exec("DROP TABLE IF EXISTS boxes", error) &&
        index->exec("DROP TABLE IF EXISTS meta", error) &&
        index->exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER)", error) &&
        index->exec("CREATE TABLE boxes(box INTEGER PRIMARY KEY, dev INTEGER, ino INTEGER, size INTEGER, "
                    "mtime INTEGER, ctime INTEGER, seen INTEGER, indexed INTEGER)",
                    error) &&
        index->exec("CREATE TABLE docs(id INTEGER PRIMARY KEY AUTOINCREMENT, box INTEGER, n INTEGER, "
                    "stamp INTEGER, sum INTEGER, body INTEGER, subject TEXT, sender TEXT, date TEXT)",
                    error) &&
        // The rows newest first, for a search that wants only the newest few of many.
        index->exec("CREATE INDEX docs_time ON docs(stamp)", error) &&
        index->exec("CREATE INDEX docs_at ON docs(box, n)", error) &&
        // The subject, sender and body in one text, cut apart by a control character (no term spans two).
        index->exec("CREATE VIRTUAL TABLE words USING fts5(text, content='', columnsize=0, detail=none, "
                    "tokenize='tarnwick_ngram')",
                    error) &&
        index->exec("INSERT INTO meta VALUES('ghosts', 0)", error) &&
        index->exec(QStringLiteral("INSERT INTO meta VALUES('version', %1)").arg(kVersion).toUtf8().constData(),
                    error) &&
        index->exec("COMMIT", error);
    if (!made) return nullptr;
    return index;
}

SearchIndex::~SearchIndex() {
    sqlite3_finalize(appendNote_);
    sqlite3_close(db_);
}

bool SearchIndex::exec(const char* sql, QString* error) const {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
    if (error) *error = QStringLiteral("search index: ") + QString::fromUtf8(msg ? msg : "error");
    sqlite3_free(msg);
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

SearchIndex::BoxState SearchIndex::state(int box) const {
    BoxState s;
    Stmt q(db_, "SELECT dev, ino, size, mtime, ctime, seen, indexed FROM boxes WHERE box = ?1");
    if (!q.ok()) return s;
    q.bind(1, box);
    if (q.step() != SQLITE_ROW) return s;
    s.known = true;
    s.dev = q.integer(0);
    s.ino = q.integer(1);
    s.size = q.integer(2);
    s.mtimeNs = q.integer(3);
    s.ctimeNs = q.integer(4);
    s.seenNs = q.integer(5);
    s.indexed = int(q.integer(6));
    return s;
}

bool SearchIndex::matches(const BoxState& s, const struct stat& st, const QString& folder) {
    if (!sameStat(s, st)) return false;
    if (std::max(s.mtimeNs, s.ctimeNs) < s.seenNs - kCoarseTickNs) return true;
    return store::ListIndex::finelyTimed(folder);
}

void SearchIndex::setState(int box, const struct stat& st, qint64 seenNs, int indexed) {
    Stmt u(db_, "INSERT OR REPLACE INTO boxes VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    u.bind(1, box).bind(2, qint64(st.st_dev)).bind(3, qint64(st.st_ino)).bind(4, qint64(st.st_size));
    u.bind(5, ns(st.st_mtim)).bind(6, ns(st.st_ctim)).bind(7, seenNs).bind(8, indexed);
    u.run();
}

namespace {

// Lets a statement stop when *cancel becomes true (SQLite asks every thousand steps of its machine).
class CancelWhile {
public:
    CancelWhile(sqlite3* db, const std::atomic_bool* cancel) : db_(db) {
        if (cancel)
            sqlite3_progress_handler(
                db_, 1000, [](void* c) { return static_cast<const std::atomic_bool*>(c)->load() ? 1 : 0; },
                const_cast<std::atomic_bool*>(cancel));
    }
    ~CancelWhile() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }

private:
    sqlite3* db_;
};

}  // namespace

bool SearchIndex::find(const QStringList& foldedTerms, const std::vector<int>& upTo,
                       const Take& take, std::vector<Found>& out, HitTexts& texts, bool* checkNeeded,
                       QString* error, const std::atomic_bool* cancel, bool newestFirst) const {
    std::lock_guard lock(mutex_);
    const auto failed = [&] {
        if (error) *error = QStringLiteral("search index: ") + lastError(db_);
        return false;
    };
    const CancelWhile stopper(db_, cancel);
    // One read transaction for the whole search: each statement alone would take and drop the file's locks.
    struct Reading {
        const SearchIndex* index;
        bool open;
        ~Reading() {
            if (open) index->exec("COMMIT");
        }
    } reading{this, exec("BEGIN")};
    // The rows that may hold every term: their numbers alone.
    std::vector<qint64>& ids = ids_;  // kept from search to search: new memory is a page fault to touch
    ids.clear();
    {
        Stmt q(db_, "SELECT rowid FROM words WHERE words MATCH ?1");
        if (!q.ok()) return failed();
        q.bind(1, matchExpression(foldedTerms, checkNeeded).toUtf8());
        int rc;
        while ((rc = q.step()) == SQLITE_ROW) ids.push_back(q.integer(0));
        if (rc != SQLITE_DONE) return failed();
    }
    // Rows gathered for `take`; true once it ended the search.
    std::vector<Found> batch;
    batch.reserve(kOfferBatch);
    // A row at a time when only the newest few are wanted and nothing needs reading: no row past the last one is
    // read. A batch when each is to be checked against its record (read all at once) or all are wanted.
    const size_t batchSize = newestFirst && !*checkNeeded ? 1 : kOfferBatch;
    const auto flush = [&] {
        const bool stop = take(batch);
        for (Found& f : batch) out.push_back(std::move(f));
        batch.clear();
        return stop;
    };
    const auto offer = [&](Found& f) {
        if (f.box < 0 || f.box >= int(upTo.size()) || f.n < 1 || f.n > upTo[size_t(f.box)])
            return false;  // a box not asked for, or records the box no longer holds
        batch.push_back(std::move(f));
        return batch.size() >= batchSize && flush();
    };
    // Columns box, n, stamp, body, subject, sender, date from `first` on.
    const auto read = [&texts](Stmt& d, Found& f, int first) {
        f.box = int(d.integer(first));
        f.n = int(d.integer(first + 1));
        f.stamp = d.integer(first + 2);
        f.bodyLength = int(d.integer(first + 3));
        f.texts = texts.append(d.bytes(first + 4), d.bytes(first + 5), d.bytes(first + 6));
    };
    if (ids.empty()) return true;
    // A row's number is never given again, so the highest one bounds how many rows there are (found at once).
    qint64 topId = 0;
    {
        Stmt m(db_, "SELECT max(id) FROM docs");
        if (m.ok() && m.step() == SQLITE_ROW) topId = m.integer(0);
    }
    const qint64 top = std::max(topId, ids.back());
    std::vector<bool> hit(size_t(std::max<qint64>(top, 0)) + 1, false);
    for (qint64 id : ids)
        if (id >= 0) hit[size_t(id)] = true;
    Stmt byId(db_, "SELECT box, n, stamp, body, subject, sender, date FROM docs WHERE id = ?1");
    if (!byId.ok()) return failed();
    const auto readById = [&](qint64 id, Found& f) {
        byId.bind(1, id);
        const bool found = byId.step() == SQLITE_ROW;
        if (found) {
            f.id = id;
            read(byId, f, 0);
        }
        byId.reset();
        return found;
    };
    // Many rows found and only the newest wanted: the date index alone (it holds each row's number) is walked
    // newest first, and only the rows found are read, until enough are kept — about (all rows / rows found) steps
    // of the index for each row kept, each far cheaper than reading a row.
    if (newestFirst && ids.size() > 1000) {
        Stmt walk(db_, "SELECT id FROM docs INDEXED BY docs_time ORDER BY stamp DESC");
        if (!walk.ok()) return failed();
        int rc;
        qint64 walked = 0;
        while ((rc = walk.step()) == SQLITE_ROW) {
            if ((++walked & 1023) == 0 && cancel && cancel->load()) return false;
            const qint64 id = walk.integer(0);
            if (id < 0 || id > top || !hit[size_t(id)]) continue;
            Found f;
            if (readById(id, f) && offer(f)) return true;
        }
        if (rc != SQLITE_DONE) return failed();
        if (!batch.empty()) flush();
        return true;
    }
    // Otherwise every row found is read, and offered newest first: a row at a time, or, when the rows found are
    // a good part of all rows, the whole table in one pass (reading in order costs far less a row than looking
    // each one up).
    std::vector<Found>& rows = rows_;
    rows.clear();
    rows.reserve(ids.size());
    if (qint64(ids.size()) * 8 > top) {
        Stmt d(db_, "SELECT id, box, n, stamp, body, subject, sender, date FROM docs WHERE tarnwick_found(id)");
        if (!d.ok()) return failed();
        found_ = &hit;
        struct Forget {
            const std::vector<bool>*& found;
            ~Forget() { found = nullptr; }
        } forget{found_};
        int rc;
        while ((rc = d.step()) == SQLITE_ROW) {
            if ((rows.size() & 1023) == 1023 && cancel && cancel->load()) return false;
            Found f;
            f.id = d.integer(0);
            read(d, f, 1);
            rows.push_back(std::move(f));
        }
        if (rc != SQLITE_DONE) return failed();
    } else {
        for (size_t i = 0; i < ids.size(); ++i) {
            if ((i & 255) == 255 && cancel && cancel->load()) return false;
            Found f;
            if (readById(ids[i], f)) rows.push_back(std::move(f));
        }
    }
    out.reserve(out.size() + rows.size());
    auto& order = order_;  // stamp, row: sorted without moving the rows
    order.clear();
    order.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) order.push_back({rows[i].stamp, quint32(i)});
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < order.size(); ++i) {
        if ((i & 255) == 255 && cancel && cancel->load()) return false;
        if (offer(rows[order[i].second])) return true;
    }
    if (!batch.empty()) flush();
    return true;
}

bool SearchIndex::indexRecords(int box, const char* const* records, const int* numbers, int count,
                               QString* error) {
    const TextFields f = textFieldsOf(*allBoxes().at(box).layout);
    Stmt doc(db_, "INSERT INTO docs(box, n, stamp, sum, body, subject, sender, date) "
                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    Stmt words(db_, "INSERT INTO words(rowid, text) VALUES(?1, ?2)");
    if (!doc.ok() || !words.ok()) {
        if (error) *error = QStringLiteral("search index: ") + lastError(db_);
        return false;
    }
    const auto failed = [&] {
        if (error) *error = QStringLiteral("search index: ") + lastError(db_);
        return false;
    };
    for (int i = 0; i < count; ++i) {
        const char* r = records[i];
        const QString subject = fieldText(r, *f.subject), sender = fieldText(r, *f.sender),
                      date = fieldText(r, *f.date);
        doc.bind(1, box).bind(2, numbers[i]).bind(3, dateStamp(date)).bind(4, qint64(sumOf(r, f)));
        doc.bind(5, usedLength(r, *f.body)).bind(6, subject).bind(7, sender).bind(8, date);
        if (!doc.run()) return failed();
        const qint64 id = sqlite3_last_insert_rowid(db_);
        const FoldedBytes t = foldedBytes(r, f);
        QByteArray text;
        text.reserve(t.subject.size() + t.sender.size() + t.body.size() + 2);
        text.append(t.subject).append('\x01').append(t.sender).append('\x01').append(t.body);
        ++fresh_;
        words.bind(1, id).bind(2, text);
        if (!words.run()) return failed();
    }
    return true;
}

bool SearchIndex::dropGhostsIfMany(QString* error) {
    // Rows of records that are gone stay in the word table (it keeps no text to remove them by) and are
    // skipped; once they outnumber the live ones, everything is built anew.
    qint64 ghosts = 0, docs = 0;
    {
        Stmt g(db_, "SELECT value FROM meta WHERE key = 'ghosts'");
        if (g.ok() && g.step() == SQLITE_ROW) ghosts = g.integer(0);
        Stmt d(db_, "SELECT count(*) FROM docs");
        if (d.ok() && d.step() == SQLITE_ROW) docs = d.integer(0);
    }
    if (ghosts < 1000 || ghosts < docs) return true;
    return exec("BEGIN IMMEDIATE", error) && exec("INSERT INTO words(words) VALUES('delete-all')", error) &&
           exec("DELETE FROM docs", error) && exec("DELETE FROM boxes", error) &&
           exec("UPDATE meta SET value = 0 WHERE key = 'ghosts'", error) && exec("COMMIT", error);
}

namespace {

// The live records of a block read from a box: their bytes and numbers.
void liveRecords(const QByteArray& block, int got, int first, int length, const TextFields& f,
                 std::vector<const char*>& records, std::vector<int>& numbers) {
    records.clear();
    numbers.clear();
    for (int i = 0; i < got; ++i) {
        const char* r = block.constData() + qint64(i) * length;
        if (!live(r, f)) continue;
        records.push_back(r);
        numbers.push_back(first + i);
    }
}

}  // namespace

bool SearchIndex::update(const QString& dataFolder, const Progress& progress, const std::atomic_bool* cancel,
                         QString* error) {
    std::lock_guard lock(mutex_);
    // A larger page cache while building: the segments being merged stay in memory.
    exec("PRAGMA cache_size = -65536");
    fresh_ = 0;
    if (!dropGhostsIfMany(error)) return false;
    struct Work {
        int box;
        QString path;
        bool tail;  // only records after the indexed ones are new
        int from;
    };
    std::vector<Work> work;
    qint64 total = 0;
    for (int b = 0; b < allBoxes().size(); ++b) {
        const Box& box = allBoxes().at(b);
        const QString path = store::existingSpelling(dataFolder, box.name);
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            if (errno != ENOENT) {
                if (error) *error = path + QStringLiteral(": ") + store::systemReason(errno);
                return false;
            }
            st = {};  // a missing box is an empty one
        }
        const BoxState s = state(b);
        const int count = int(std::min<qint64>(st.st_size / box.layout->length, store::RecordFile::kMaxRecords));
        if (matches(s, st, dataFolder)) {
            if (s.indexed >= count) continue;
            work.push_back({b, path, true, s.indexed + 1});
            total += count - s.indexed;
        } else {
            work.push_back({b, path, false, 1});
            total += count;
        }
    }
    qint64 done = 0;
    if (progress) progress(done, total);
    for (const Work& w : work) {
        if (cancel && cancel->load()) return false;
        if (!w.tail) {
            if (!reconcile(w.box, w.path, progress, cancel, done, total, error)) return false;
            continue;
        }
        // New records at the end of a box the index matches: only those are read.
        const int length = allBoxes().at(w.box).layout->length;
        BoxFile file(w.path, length);
        if (!file.ok()) {
            if (error) *error = file.error();
            return false;
        }
        const TextFields f = textFieldsOf(*allBoxes().at(w.box).layout);
        QByteArray block;
        std::vector<const char*> recs;
        std::vector<int> nums;
        int next = w.from;
        while (next <= file.count()) {
            if (cancel && cancel->load()) return false;
            if (!exec("BEGIN IMMEDIATE", error)) return false;
            // The store's notes may have come in between: go on only from where the index stands.
            const BoxState s = state(w.box);
            if (!s.known || s.ino != qint64(file.status().st_ino) || s.indexed != next - 1) {
                exec("ROLLBACK");
                break;
            }
            int n = next;
            bool shortened = false;
            while (n <= file.count() && n - next < kBatch) {
                const int want = std::min({kReadRecords, kBatch - (n - next), file.count() - n + 1});
                const int got = file.readRecords(n, want, block);
                liveRecords(block, got, n, length, f, recs, nums);
                if (!indexRecords(w.box, recs.data(), nums.data(), int(recs.size()), error))
                    return exec("ROLLBACK"), false;
                n += got;
                if (got < want) {
                    shortened = true;  // the box was cut short meanwhile: it no longer matches anyway
                    break;
                }
            }
            Stmt u(db_, "UPDATE boxes SET indexed = ?2 WHERE box = ?1");
            u.bind(1, w.box).bind(2, n - 1);
            if (!u.run() || !exec("COMMIT", error)) return exec("ROLLBACK"), false;
            done += n - next;
            next = n;
            if (progress) progress(done, total);
            if (shortened) break;
        }
    }
    return optimizeIfGrown(error);
}

bool SearchIndex::optimizeIfGrown(QString* error) {
    if (fresh_ < kOptimizeAfter) return true;
    fresh_ = 0;
    // The segments written batch by batch merged into one: a query then reads one list per token.
    if (!exec("BEGIN IMMEDIATE", error) || !exec("INSERT INTO words(words) VALUES('optimize')", error) ||
        !exec("COMMIT", error))
        return false;
    // The log that holds the rewritten pages goes back into the file (readers in the middle only delay it).
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return true;
}

bool SearchIndex::reconcile(int box, const QString& path, const Progress& progress, const std::atomic_bool* cancel,
                            qint64& done, qint64 total, QString* error) {
    const qint64 seen = nowNs();
    const int length = allBoxes().at(box).layout->length;
    BoxFile file(path, length);
    if (!file.ok()) {
        if (error) *error = file.error();
        return false;
    }
    const TextFields f = textFieldsOf(*allBoxes().at(box).layout);
    // The rows the index has for this box, by check, in record order.
    struct Row {
        int n;
        qint64 id;
    };
    std::unordered_map<quint64, std::deque<Row>> bySum;
    std::vector<qint64> allIds;
    {
        Stmt q(db_, "SELECT id, n, sum FROM docs WHERE box = ?1 ORDER BY n");
        q.bind(1, box);
        while (q.step() == SQLITE_ROW) {
            bySum[quint64(q.integer(2))].push_back({int(q.integer(1)), q.integer(0)});
            allIds.push_back(q.integer(0));
        }
    }
    // Until the box is read to its end its state is forgotten (it matches nothing): a search meanwhile reads this
    // box itself.
    {
        if (!exec("BEGIN IMMEDIATE", error)) return false;
        Stmt forget(db_, "DELETE FROM boxes WHERE box = ?1");
        forget.bind(1, box);
        if (!forget.run()) return exec("ROLLBACK"), false;
        if (!exec("COMMIT", error)) return false;
    }
    // One pass over the box. Each live record keeps the first row with its check after the last row kept
    // (records keep their order through appends and compactions); the others are indexed as they come.
    std::vector<std::pair<qint64, int>> renumber;  // id, new n
    std::unordered_map<qint64, bool> kept;
    int lastOld = 0;
    QByteArray block;
    std::vector<const char*> recs;
    std::vector<int> nums;
    bool inTransaction = false;
    int pending = 0;  // records indexed in the open transaction
    bool shortened = false;
    for (int n = 1; n <= file.count();) {
        if (cancel && cancel->load()) {
            if (inTransaction) exec("ROLLBACK");
            return false;
        }
        const int want = std::min(kReadRecords, file.count() - n + 1);
        const int got = file.readRecords(n, want, block);
        recs.clear();
        nums.clear();
        for (int i = 0; i < got; ++i) {
            const char* r = block.constData() + qint64(i) * length;
            if (!live(r, f)) continue;
            auto it = bySum.find(sumOf(r, f));
            if (it != bySum.end()) {
                auto& rows = it->second;
                while (!rows.empty() && rows.front().n <= lastOld) rows.pop_front();
                if (!rows.empty()) {
                    const Row row = rows.front();
                    rows.pop_front();
                    lastOld = row.n;
                    kept[row.id] = true;
                    if (row.n != n + i) renumber.push_back({row.id, n + i});
                    continue;
                }
            }
            recs.push_back(r);
            nums.push_back(n + i);
        }
        if (!recs.empty()) {
            if (!inTransaction && !exec("BEGIN IMMEDIATE", error)) return false;
            inTransaction = true;
            if (!indexRecords(box, recs.data(), nums.data(), int(recs.size()), error))
                return exec("ROLLBACK"), false;
            pending += int(recs.size());
        }
        if (inTransaction && pending >= kBatch) {
            if (!exec("COMMIT", error)) return false;
            inTransaction = false;
            pending = 0;
        }
        n += got;
        done += got;
        if (progress) progress(done, total);
        if (got < want) {
            shortened = true;  // cut short meanwhile: the box no longer is the file that was opened
            break;
        }
    }
    if (!inTransaction && !exec("BEGIN IMMEDIATE", error)) return false;
    const auto failed = [&] {
        if (error) *error = QStringLiteral("search index: ") + lastError(db_);
        exec("ROLLBACK");
        return false;
    };
    {
        Stmt ghost(db_, "DELETE FROM docs WHERE id = ?1");
        qint64 ghosts = 0;
        for (qint64 id : allIds) {
            if (kept.count(id)) continue;
            ghost.bind(1, id);
            if (!ghost.run()) return failed();
            ++ghosts;
        }
        Stmt g(db_, "UPDATE meta SET value = value + ?1 WHERE key = 'ghosts'");
        g.bind(1, ghosts);
        if (!g.run()) return failed();
        Stmt ren(db_, "UPDATE docs SET n = ?2 WHERE id = ?1");
        for (const auto& [id, n] : renumber) {
            ren.bind(1, id).bind(2, n);
            if (!ren.run()) return failed();
        }
    }
    if (!shortened) setState(box, file.status(), seen, file.count());
    return exec("COMMIT", error);
}

void SearchIndex::onWaitForLock(std::function<void()> waiting) {
    waiting_ = std::move(waiting);
    sqlite3_busy_handler(
        db_,
        [](void* self, int tries) -> int {
            auto* index = static_cast<SearchIndex*>(self);
            if (tries == 0) {
                index->waitSinceNs_ = nowNs();
                if (index->waiting_) index->waiting_();
            }
            if (nowNs() - index->waitSinceNs_ > qint64(kLockWaitMs) * 1'000'000) return 0;
            sqlite3_sleep(tries < 4 ? 1 << tries : 20);
            return 1;
        },
        this);
}

void SearchIndex::appended(int box, const struct stat& before, const struct stat& after) {
    // One statement, prepared once: a receive run appends hundreds of mails in a row.
    std::lock_guard lock(mutex_);
    // A box the index knew as missing (all its status 0, nothing indexed) is the empty file its first append made.
    if (!appendNote_)
        sqlite3_prepare_v3(db_,
                           "UPDATE boxes SET dev = ?2, ino = ?3, size = ?4, mtime = ?5, ctime = ?6, seen = ?7 "
                           "WHERE box = ?1 AND ((dev = ?8 AND ino = ?9 AND size = ?10 AND mtime = ?11 AND ctime = ?12) "
                           "OR (?10 = 0 AND dev = 0 AND ino = 0 AND size = 0 AND mtime = 0 AND ctime = 0 AND indexed = 0))",
                           -1, SQLITE_PREPARE_PERSISTENT, &appendNote_, nullptr);
    if (!appendNote_) return;
    sqlite3_stmt* u = appendNote_;
    sqlite3_bind_int64(u, 1, box);
    sqlite3_bind_int64(u, 2, qint64(after.st_dev));
    sqlite3_bind_int64(u, 3, qint64(after.st_ino));
    sqlite3_bind_int64(u, 4, qint64(after.st_size));
    sqlite3_bind_int64(u, 5, ns(after.st_mtim));
    sqlite3_bind_int64(u, 6, ns(after.st_ctim));
    sqlite3_bind_int64(u, 7, nowNs());
    sqlite3_bind_int64(u, 8, qint64(before.st_dev));
    sqlite3_bind_int64(u, 9, qint64(before.st_ino));
    sqlite3_bind_int64(u, 10, qint64(before.st_size));
    sqlite3_bind_int64(u, 11, ns(before.st_mtim));
    sqlite3_bind_int64(u, 12, ns(before.st_ctim));
    sqlite3_step(u);
    sqlite3_reset(u);
}

void SearchIndex::rewritten(int box, const struct stat& before, const struct stat& after, int n, quint64 sum) {
    std::lock_guard lock(mutex_);
    if (!exec("BEGIN IMMEDIATE")) return;
    const BoxState s = state(box);
    bool same = n > s.indexed;  // not indexed yet: read from the box until then
    if (!same) {
        Stmt q(db_, "SELECT sum FROM docs WHERE box = ?1 AND n = ?2");
        q.bind(1, box).bind(2, n);
        same = q.step() == SQLITE_ROW && quint64(q.integer(0)) == sum;
    }
    // A rewrite that changed what is searched leaves the box unmatched: it is read again at the next update.
    if (sameStat(s, before) && same) setState(box, after, nowNs(), s.indexed);
    exec("COMMIT");
}

void SearchIndex::flagCleared(int box, const struct stat& before, const struct stat& after, int n) {
    std::lock_guard lock(mutex_);
    if (!exec("BEGIN IMMEDIATE")) return;
    const BoxState s = state(box);
    if (sameStat(s, before)) {
        Stmt del(db_, "DELETE FROM docs WHERE box = ?1 AND n = ?2");
        del.bind(1, box).bind(2, n);
        del.run();
        Stmt g(db_, "UPDATE meta SET value = value + ?1 WHERE key = 'ghosts'");
        g.bind(1, sqlite3_changes(db_));
        g.run();
        setState(box, after, nowNs(), s.indexed);
    }
    exec("COMMIT");
}

void SearchIndex::compacted(int box, const struct stat& before, const struct stat& after, const QList<qint64>& kept) {
    std::lock_guard lock(mutex_);
    if (!exec("BEGIN IMMEDIATE")) return;
    const BoxState s = state(box);
    if (!sameStat(s, before)) {
        exec("COMMIT");
        return;
    }
    std::vector<int> newNumber(size_t(std::max(s.indexed, 0)) + 1, 0);
    int indexed = 0;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const qint64 old = kept[i] + 1;
        if (old <= s.indexed) {
            newNumber[size_t(old)] = int(i + 1);
            indexed = int(i + 1);
        }
    }
    std::vector<std::pair<qint64, int>> rows;
    {
        Stmt q(db_, "SELECT id, n FROM docs WHERE box = ?1 ORDER BY n");
        q.bind(1, box);
        while (q.step() == SQLITE_ROW) rows.push_back({q.integer(0), int(q.integer(1))});
    }
    Stmt del(db_, "DELETE FROM docs WHERE id = ?1");
    Stmt ren(db_, "UPDATE docs SET n = ?2 WHERE id = ?1");
    qint64 ghosts = 0;
    for (const auto& [id, n] : rows) {
        const int to = n >= 1 && n <= s.indexed ? newNumber[size_t(n)] : 0;
        if (to == 0) {
            del.bind(1, id);
            del.run();
            ++ghosts;
        } else if (to != n) {
            ren.bind(1, id).bind(2, to);
            ren.run();
        }
    }
    Stmt g(db_, "UPDATE meta SET value = value + ?1 WHERE key = 'ghosts'");
    g.bind(1, ghosts);
    g.run();
    setState(box, after, nowNs(), indexed);
    exec("COMMIT");
}

}  // namespace search
