#include "search/SearchService.h"

#include "search/BoxMap.h"
#include "search/BoxText.h"
#include "search/Folding.h"
#include "search/SearchIndex.h"
#include "search/Tokenizer.h"
#include "store/Cp932.h"
#include "store/ProgramFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

namespace search {
namespace {

bool indexable(const QStringList& foldedTerms) {
    for (const QString& t : foldedTerms)
        for (QChar c : t)
            if (cutsAt(c.unicode())) return false;
    return true;
}

bool holdsAll(const FoldedBytes& text, const std::vector<QByteArray>& folded) {
    for (const QByteArray& t : folded)
        if (!text.contains(t)) return false;
    return true;
}

std::vector<QByteArray> utf8Of(const QStringList& folded) {
    std::vector<QByteArray> out;
    for (const QString& t : folded) out.push_back(t.toUtf8());
    return out;
}

// Half-width katakana for each full-width one it folds to (voiced ones as a letter and its mark).
const QHash<QChar, QString>& halfWidthForms() {
    static const QHash<QChar, QString> forms = [] {
        QHash<QChar, QString> m;
        for (char16_t h = 0xFF61; h <= 0xFF9D; ++h) {
            const QString one(QChar{h});
            for (const QString& form : {one, one + QChar(0xFF9E), one + QChar(0xFF9F)}) {
                const QString full = foldByUnicode(form);
                if (full.size() == 1 && !m.contains(full[0])) m.insert(full[0], form);
            }
        }
        return m;
    }();
    return forms;
}

// The bytes of a term as the boxes may hold it, where finding them proves the term is in the folded text: they
// fold to the term whatever stands before them, and (checked where they are found) the character after them
// folds on its own. The term as it is, Latin letters in capitals or with a capital first, all of it in
// full-width forms, and katakana in half-width forms. None when a character of the term does not fold to
// itself.
std::vector<QByteArray> plainBytes(const QString& foldedTerm) {
    for (QChar c : foldedTerm)
        if (!foldsToItself(c.unicode())) return {};
    std::vector<QByteArray> out;
    const auto add = [&](const QString& v) {
        const QByteArray bytes = store::Cp932::encode(v);
        if (store::Cp932::decode(bytes) != v || foldByUnicode(v) != foldedTerm) return;
        if (std::find(out.begin(), out.end(), bytes) == out.end()) out.push_back(bytes);
    };
    for (int style = 0; style < 6; ++style) {
        const bool wide = style >= 3;
        QString v = foldedTerm;
        for (qsizetype i = 0; i < v.size(); ++i) {
            char16_t c = v[i].unicode();
            const bool letter = c >= u'a' && c <= u'z';
            if (letter && (style % 3 == 1 || (style % 3 == 2 && i == 0))) c = char16_t(c - 0x20);
            if (wide && c >= 0x21 && c <= 0x7E) c = char16_t(c + 0xFEE0);
            v[i] = QChar(c);
        }
        add(v);
    }
    QString half;
    for (QChar c : foldedTerm) half += halfWidthForms().value(c, QString(c));
    if (half != foldedTerm) add(half);
    return out;
}

// Whether a byte position of code page 932 text starts a character: the bytes before it that could be first
// bytes of a pair, back to one that cannot, come in pairs.
bool startsCharacter(const char* text, qsizetype pos) {
    qsizetype k = 0;
    while (pos - k > 0 && store::Cp932::isLeadByte(static_cast<unsigned char>(text[pos - k - 1]))) ++k;
    return k % 2 == 0;
}

// Whether the field holds the term's bytes as whole characters, followed by nothing or by a character that
// folds to itself (so folding the field leaves them as they are).
bool holdsPlainly(const char* record, const store::Field& field, const QByteArray& bytes, qsizetype len) {
    const char* text = record + field.offset;
    const std::string_view hay(text, size_t(len));
    for (size_t at = hay.find(bytes.constData(), 0, size_t(bytes.size())); at != std::string_view::npos;
         at = hay.find(bytes.constData(), at + 1, size_t(bytes.size()))) {
        if (!startsCharacter(text, qsizetype(at))) continue;
        const qsizetype next = qsizetype(at) + bytes.size();
        if (next >= len) return true;
        const unsigned char b = static_cast<unsigned char>(text[next]);
        const qsizetype width = store::Cp932::isLeadByte(b) && next + 1 < len ? 2 : 1;
        const QString after = store::Cp932::decode(text + next, width);
        if (after.size() == 1 && foldsAlone(after[0].unicode()) != 0) return true;
    }
    return false;
}

// Every term in a record's subject, sender or body, folded: the bytes looked for first where that proves it.
// `bodyLength`: the bytes of Body's text, known from the index (the body is mostly padding to skip).
bool recordHoldsAll(const char* record, const TextFields& f, int bodyLength, const std::vector<QByteArray>& folded,
                    const std::vector<std::vector<QByteArray>>& plain) {
    std::optional<FoldedBytes> text;
    const qsizetype subjectLength = usedLength(record, *f.subject), senderLength = usedLength(record, *f.sender);
    for (size_t i = 0; i < size_t(folded.size()); ++i) {
        const bool plainly = std::any_of(plain[i].begin(), plain[i].end(), [&](const QByteArray& bytes) {
            return holdsPlainly(record, *f.subject, bytes, subjectLength) ||
                   holdsPlainly(record, *f.sender, bytes, senderLength) ||
                   holdsPlainly(record, *f.body, bytes, bodyLength);
        });
        if (plainly) continue;
        if (!text) text = foldedBytes(record, f, bodyLength);
        if (!text->contains(folded[i])) return false;
    }
    return true;
}

// The search of a program folder: boxes the index matches are answered from it (records added since are read
// from the box), the others are read whole.
class FolderSearch : public SearchService {
public:
    explicit FolderSearch(const store::ProgramFolder& folder) : folder_(folder) {}

    std::vector<Hit> find(const QStringList& terms, const QStringList& boxes) override {
        FindOptions options;
        options.boxes = boxes;
        return answer(terms, options).hits;
    }

    Answer answer(const QStringList& terms, const FindOptions& options) override {
        std::lock_guard lock(findMutex_);
        error_.clear();
        const std::atomic_bool* cancel = options.cancel;
        const auto stopped = [cancel] { return cancel && cancel->load(); };
        const Answer cancelled{{}, false};
        const QStringList folded = foldTerms(terms);
        const auto selected = selectBoxes(options.boxes);
        if (folded.isEmpty() || !selected) return {};
        writeIndexNotes();  // this process's own appends first
        SearchIndex* index = indexable(folded) ? reader() : nullptr;

        std::vector<RankedHit> scanned;  // read from the boxes themselves
        std::vector<int> upTo(size_t(allBoxes().size()), 0);
        struct Mapped {
            int box;
            std::shared_ptr<BoxMap> map;
            int indexed;
        };
        std::vector<Mapped> fromIndex;
        for (const Box& box : *selected) {
            const int b = int(allBoxes().indexOf(box));
            const QString path = folder_.dataFile(box.name);
            auto map = mapOf(b, path);
            if (!map->ok()) {
                error_ = map->error();
                continue;
            }
            const SearchIndex::BoxState s = index ? index->state(b) : SearchIndex::BoxState{};
            if (index && SearchIndex::matches(s, map->status(), folder_.dataFolder())) {
                upTo[size_t(b)] = std::min(s.indexed, map->count());
                fromIndex.push_back({b, std::move(map), s.indexed});
            } else if (!scanInto(box, *map, 1, folded, scanned, cancel)) {
                return cancelled;
            }
        }
        // Every answer but the newest few is made of numbers alone until it is known to be wanted.
        const bool whole = options.newest == 0;
        std::vector<SearchIndex::Found> found;
        bool check = false;
        std::vector<BoxMap*> maps(size_t(allBoxes().size()), nullptr);
        if (!fromIndex.empty()) {
            QString why;
            if (!index->find(folded, upTo, found, &check, &why, whole, cancel)) {
                if (stopped()) return cancelled;
                // The index could not answer: the boxes themselves can.
                found.clear();
                for (Mapped& m : fromIndex)
                    if (!scanInto(allBoxes().at(m.box), *m.map, 1, folded, scanned, cancel)) return cancelled;
            } else {
                for (Mapped& m : fromIndex) maps[size_t(m.box)] = m.map.get();
                // Records written after the index last caught up are read from the box.
                for (Mapped& m : fromIndex)
                    if (m.indexed < m.map->count() &&
                        !scanInto(allBoxes().at(m.box), *m.map, m.indexed + 1, folded, scanned, cancel))
                        return cancelled;
            }
        }

        // The index's rows and the hits read from the boxes in one order, newest first (as newestFirst()).
        struct Ref {
            qint64 stamp;
            int order;  // the box's place: mailboxes 1…10, then the sent history
            int n;
            qint64 at;  // >= 0: found[at]; < 0: scanned[-at - 1]
        };
        std::vector<Ref> refs;
        refs.reserve(found.size() + scanned.size());
        const auto orderOf = [](int mailbox) { return mailbox == 0 ? 11 : mailbox; };
        for (size_t i = 0; i < found.size(); ++i)
            refs.push_back({found[i].stamp, orderOf(allBoxes().at(found[i].box).mailbox), found[i].n, qint64(i)});
        for (size_t i = 0; i < scanned.size(); ++i)
            refs.push_back({scanned[i].stamp, orderOf(scanned[i].hit.mailbox), scanned[i].hit.n, -qint64(i) - 1});
        std::sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) {
            if (a.stamp != b.stamp) return a.stamp > b.stamp;
            if (a.order != b.order) return a.order < b.order;
            return a.n > b.n;
        });

        std::vector<std::vector<QByteArray>> plain;
        const std::vector<QByteArray> foldedUtf8 = utf8Of(folded);
        if (check)
            for (const QString& t : folded) plain.push_back(plainBytes(t));
        std::vector<const Ref*> taken;
        size_t next = 0;
        for (; next < refs.size(); ++next) {
            if (!whole && taken.size() >= options.newest) break;
            if ((next & 255) == 0 && stopped()) return cancelled;
            const Ref& r = refs[next];
            if (r.at >= 0 && check) {
                // The row's pairs are in the record; whether the terms are is read from it.
                const SearchIndex::Found& d = found[size_t(r.at)];
                const TextFields f = textFieldsOf(*allBoxes().at(d.box).layout);
                const char* rec = maps[size_t(d.box)]->record(d.n);
                if (std::memcmp(rec + f.flag->offset, "\0\0", 2) == 0) continue;  // being deleted
                if (!recordHoldsAll(rec, f, d.bodyLength, foldedUtf8, plain)) continue;
            }
            taken.push_back(&r);
        }
        if (stopped()) return cancelled;
        Answer out;
        if (next < refs.size()) {
            // Cut at the newest few. Hits read from the boxes are all made already: they come along when the
            // index has nothing left to add, and the answer is whole after all.
            const bool indexLeft =
                std::any_of(refs.begin() + qsizetype(next), refs.end(), [](const Ref& r) { return r.at >= 0; });
            if (indexLeft) {
                out.complete = false;
            } else {
                for (; next < refs.size(); ++next) taken.push_back(&refs[next]);
            }
        }
        if (!whole) {
            std::vector<SearchIndex::Found*> rows;
            for (const Ref* r : taken)
                if (r->at >= 0) rows.push_back(&found[size_t(r->at)]);
            QString why;
            if (!rows.empty() && !index->texts(rows, &why)) {
                // The texts are in the records themselves.
                for (SearchIndex::Found* d : rows) {
                    const Hit h = hitOf(allBoxes().at(d->box), d->n, maps[size_t(d->box)]->record(d->n),
                                        textFieldsOf(*allBoxes().at(d->box).layout));
                    d->subject = h.subject;
                    d->from = h.from;
                    d->date = h.date;
                }
            }
        }
        out.hits.reserve(taken.size());
        for (const Ref* r : taken) {
            if (r->at < 0) {
                out.hits.push_back(std::move(scanned[size_t(-r->at - 1)].hit));
                continue;
            }
            SearchIndex::Found& d = found[size_t(r->at)];
            const Box& box = allBoxes().at(d.box);
            out.hits.push_back({box.name, box.mailbox, d.n, std::move(d.subject), std::move(d.from), std::move(d.date)});
        }
        return out;
    }

    bool prepare(const Progress& progress, const std::atomic_bool* cancel) override {
        writeIndexNotes();
        QString why;
        auto writer = SearchIndex::open(indexPath(), true, &why);
        if (!writer && !QFileInfo::exists(indexPath() + QStringLiteral("-wal"))) {
            // Not an index of ours (damaged, or another file under its name): it is only a cache, made anew.
            QFile::remove(indexPath());
            QFile::remove(indexPath() + QStringLiteral("-shm"));
            writer = SearchIndex::open(indexPath(), true, &why);
        }
        const bool done = writer && writer->update(folder_.dataFolder(), progress, cancel, &why);
        if (!done && !(cancel && cancel->load())) {
            std::lock_guard lock(findMutex_);
            error_ = why;
        }
        return done;
    }

    bool ready() const override {
        writeIndexNotes();
        std::lock_guard lock(findMutex_);
        SearchIndex* index = const_cast<FolderSearch*>(this)->reader();
        if (!index) return false;
        for (int b = 0; b < allBoxes().size(); ++b) {
            const Box& box = allBoxes().at(b);
            struct stat st {};
            if (::stat(QFile::encodeName(folder_.dataFile(box.name)).constData(), &st) != 0) st = {};
            const SearchIndex::BoxState s = index->state(b);
            if (!SearchIndex::matches(s, st, folder_.dataFolder()) ||
                s.indexed < st.st_size / box.layout->length)
                return false;
        }
        return true;
    }

    QString lastError() const override {
        std::lock_guard lock(findMutex_);
        return error_;
    }

private:
    // The box mapped, the mapping of an earlier search kept while the box is the same file, size and times
    // (its pages then need no new faults).
    std::shared_ptr<BoxMap> mapOf(int b, const QString& path) {
        if (maps_.empty()) maps_.resize(size_t(allBoxes().size()));
        auto& cached = maps_[size_t(b)];
        struct stat st {};
        const bool exists = ::stat(QFile::encodeName(path).constData(), &st) == 0;
        if (cached && cached->ok() && exists) {
            const struct stat& m = cached->status();
            if (m.st_dev == st.st_dev && m.st_ino == st.st_ino && m.st_size == st.st_size &&
                m.st_mtim.tv_sec == st.st_mtim.tv_sec && m.st_mtim.tv_nsec == st.st_mtim.tv_nsec &&
                m.st_ctim.tv_sec == st.st_ctim.tv_sec && m.st_ctim.tv_nsec == st.st_ctim.tv_nsec)
                return cached;
        }
        cached = std::make_shared<BoxMap>(path, allBoxes().at(b).layout->length);
        return cached;
    }

    QString indexPath() const { return folder_.dataFile(SearchIndex::fileName()); }

    // The index to read, opened once it exists; null when there is none (yet).
    SearchIndex* reader() {
        if (!reader_) reader_ = SearchIndex::open(indexPath(), false);
        return reader_.get();
    }

    // False when *cancel became true.
    bool scanInto(const Box& box, const BoxMap& map, int from, const QStringList& folded,
                  std::vector<RankedHit>& out, const std::atomic_bool* cancel) {
        const TextFields f = textFieldsOf(*box.layout);
        const std::vector<QByteArray> terms = utf8Of(folded);
        for (int n = from; n <= map.count(); ++n) {
            if ((n & 255) == 0 && cancel && cancel->load()) return false;
            const char* r = map.record(n);
            if (std::memcmp(r + f.flag->offset, "\0\0", 2) == 0) continue;
            if (!holdsAll(foldedBytes(r, f), terms)) continue;
            Hit h = hitOf(box, n, r, f);
            const qint64 stamp = dateStamp(h.date);
            out.push_back({std::move(h), stamp});
        }
        return true;
    }

    store::ProgramFolder folder_;
    mutable std::mutex findMutex_;
    std::unique_ptr<SearchIndex> reader_;
    std::vector<std::shared_ptr<BoxMap>> maps_;
    QString error_;
};

}  // namespace

std::unique_ptr<SearchService> openSearch(const store::ProgramFolder& folder) {
    return std::make_unique<FolderSearch>(folder);
}

}  // namespace search
