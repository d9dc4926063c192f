#include "search/SearchService.h"

#include "search/BoxFile.h"
#include "search/BoxText.h"
#include "search/Folding.h"
#include "search/SearchIndex.h"
#include "search/Tokenizer.h"
#include "store/Cp932.h"
#include "store/ProgramFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMultiHash>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Characters of code page 932 that fold to other text made only of characters that fold to themselves (㈱ to
// "(株)", ① to "1", ㍻ to "平成"), by that text.
const QMultiHash<QString, QChar>& composedForms() {
    static const QMultiHash<QString, QChar> forms = [] {
        QMultiHash<QString, QChar> m;
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!store::Cp932::isLeadByte(uchar(lead))) continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                const char pair[2] = {char(lead), char(trail)};
                const QString c = store::Cp932::decode(pair, 2);
                if (c.size() != 1 || foldsAlone(c[0].unicode()) != 0) continue;
                const QString folded = foldByUnicode(c);
                if (folded.isEmpty() || folded == c) continue;
                if (std::all_of(folded.begin(), folded.end(), [](QChar x) { return foldsToItself(x.unicode()); }))
                    m.insert(folded, c[0]);
            }
        }
        return m;
    }();
    return forms;
}

// The bytes of a term as the boxes may hold it, where finding them proves the term is in the folded text: they
// fold to the term whatever stands before them, and (checked where they are found) the character after them
// folds on its own. The term as it is, Latin letters in capitals or with a capital first, all of it in
// full-width forms, katakana in half-width forms, and a character that folds to a part of it in that part's
// place ("㈱" for "(株)", "①番" for "1番"). None when a character of the term does not fold to itself.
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
    for (auto it = composedForms().constBegin(); it != composedForms().constEnd(); ++it) {
        const QString& part = it.key();
        for (qsizetype at = foldedTerm.indexOf(part); at >= 0; at = foldedTerm.indexOf(part, at + 1))
            add(foldedTerm.left(at) + it.value() + foldedTerm.mid(at + part.size()));
    }
    return out;
}

// Whether a byte position of code page 932 text starts a character: the bytes before it that could be first
// bytes of a pair, back to one that cannot, come in pairs.
bool startsCharacter(const char* text, qsizetype pos) {
    qsizetype k = 0;
    while (pos - k > 0 && store::Cp932::isLeadByte(static_cast<unsigned char>(text[pos - k - 1]))) ++k;
    return k % 2 == 0;
}

// The first place `needle` stands in `hay`, or null. Sixteen places are tried at once by the needle's first,
// second and last bytes (its whole first character, where that takes two), so bytes that stand in most places
// of Japanese text (the first byte of every hiragana, Latin letters as second bytes) cost little; a record's
// text is searched for several forms of a term.
const char* findBytes(const char* hay, qsizetype size, const char* needle, qsizetype length) {
    if (length <= 0) return hay;
#if defined(__SSE2__)
    if (length >= 2) {
        const __m128i first = _mm_set1_epi8(needle[0]), second = _mm_set1_epi8(needle[1]),
                      last = _mm_set1_epi8(needle[length - 1]);
        qsizetype i = 0;
        for (; i + length - 1 + 16 <= size; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + length - 1));
            __m128i match = _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last));
            if (length >= 3) {
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + 1));
                match = _mm_and_si128(match, _mm_cmpeq_epi8(c, second));
            }
            unsigned mask = unsigned(_mm_movemask_epi8(match));
            while (mask) {
                const qsizetype at = i + __builtin_ctz(mask);
                if (std::memcmp(hay + at + 1, needle + 1, size_t(length - 2)) == 0) return hay + at;
                mask &= mask - 1;
            }
        }
        for (; i + length <= size; ++i)
            if (hay[i] == needle[0] && std::memcmp(hay + i + 1, needle + 1, size_t(length - 1)) == 0) return hay + i;
        return nullptr;
    }
#endif
    return static_cast<const char*>(::memmem(hay, size_t(std::max<qsizetype>(size, 0)), needle, size_t(length)));
}

// Whether the field holds the term's bytes as whole characters, followed by nothing or by a character that
// folds to itself (so folding the field leaves them as they are).
bool holdsPlainly(const char* record, const store::Field& field, const QByteArray& bytes, qsizetype len) {
    const char* text = record + field.offset;
    for (const char* hit = findBytes(text, len, bytes.constData(), bytes.size()); hit;
         hit = findBytes(hit + 1, text + len - hit - 1, bytes.constData(), bytes.size())) {
        const qsizetype at = hit - text;
        if (!startsCharacter(text, at)) continue;
        const qsizetype next = at + bytes.size();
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
// `plain`: each term's forms; the one found is moved to the front, as the next record most likely holds the term
// in the same form (one folder writes a name one way), which is then the only one looked for.
bool recordHoldsAll(const char* record, const TextFields& f, int bodyLength, const std::vector<QByteArray>& folded,
                    std::vector<std::vector<QByteArray>>& plain) {
    std::optional<FoldedBytes> text;
    const qsizetype subjectLength = usedLength(record, *f.subject), senderLength = usedLength(record, *f.sender);
    for (size_t i = 0; i < size_t(folded.size()); ++i) {
        auto& forms = plain[i];
        const auto found = std::find_if(forms.begin(), forms.end(), [&](const QByteArray& bytes) {
            return holdsPlainly(record, *f.subject, bytes, subjectLength) ||
                   holdsPlainly(record, *f.sender, bytes, senderLength) ||
                   holdsPlainly(record, *f.body, bytes, bodyLength);
        });
        if (found != forms.end()) {
            std::rotate(forms.begin(), found, found + 1);
            continue;
        }
        if (!text) text = foldedBytes(record, f, bodyLength);
        if (!text->contains(folded[i])) return false;
    }
    return true;
}

// How much of a record a check reads, from its start: its subject, its sender and the body's `bodyLength` bytes
// (the rest is not needed). Its Flag is not read again: a box the index matches has had no record marked since,
// or the mark's note dropped its row.
qint64 textEnd(const TextFields& f, int bodyLength) {
    return std::max({qint64(f.subject->offset + f.subject->width), qint64(f.sender->offset + f.sender->width),
                     qint64(f.body->offset) + bodyLength});
}

// Newest first, as newestFirst() orders hits.
bool newer(const RankedHit& a, const RankedHit& b) {
    return newerHit(a.stamp, a.hit.mailbox, a.hit.n, b.stamp, b.hit.mailbox, b.hit.n);
}

QString shortenedReason(const QString& path) {
    return path + QStringLiteral(": 検索中にファイルが短くなりました");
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
        // This process's own notes first, so the index matches what it wrote; but a note that waits for another
        // connection's write lock is not waited for: its box does not match the index, and is read instead.
        writeIndexNotesUnlessWaiting();
        SearchIndex* index = indexable(folded) ? reader() : nullptr;

        // Boxes the index matches give their indexed records from it; their later records, and every other box
        // whole, are read from the boxes themselves.
        std::vector<RankedHit> scanned;
        std::vector<int> upTo(size_t(allBoxes().size()), 0);
        std::vector<std::unique_ptr<BoxFile>> files(size_t(allBoxes().size()));
        bool fromIndex = false;
        for (const Box& box : *selected) {
            const int b = int(allBoxes().indexOf(box));
            auto file = std::make_unique<BoxFile>(folder_.dataFile(box.name), box.layout->length);
            if (!file->ok()) {
                error_ = file->error();
                continue;
            }
            const SearchIndex::BoxState s = index ? index->state(b) : SearchIndex::BoxState{};
            int from = 1;
            if (index && SearchIndex::matches(s, file->status(), folder_.dataFolder())) {
                upTo[size_t(b)] = std::min(s.indexed, file->count());
                from = upTo[size_t(b)] + 1;
                fromIndex = true;
            }
            if (!scanInto(box, *file, from, file->count(), folded, scanned, cancel)) return cancelled;
            files[size_t(b)] = std::move(file);
        }
        std::sort(scanned.begin(), scanned.end(), newer);

        // The index's rows come newest first (by their date stamp). For the newest few it is asked only until it
        // has given that many and every row of the last one's stamp.
        const bool whole = options.newest == 0;
        std::vector<SearchIndex::Found>& found = found_;  // kept from search to search, as the index's lists
        found.clear();
        HitTexts foundTexts;
        bool indexComplete = true;
        if (fromIndex) {
            const std::vector<QByteArray> foldedUtf8 = utf8Of(folded);
            std::vector<std::vector<QByteArray>> plain;
            bool plainMade = false;
            std::vector<RecordPart> parts;
            std::vector<qint64> at;  // where each row's text starts in `buffer`
            QByteArray buffer;
            qint64 lastStamp = 0;
            bool check = false;
            const auto take = [&](std::vector<SearchIndex::Found>& batch) {
                if (check) {
                    // The rows' pairs are in their records; whether the terms are is read from them, the whole
                    // batch at once.
                    if (!plainMade) {
                        for (const QString& t : folded) plain.push_back(plainBytes(t));
                        plainMade = true;
                    }
                    at.clear();
                    qint64 size = 0;
                    for (const SearchIndex::Found& row : batch) {
                        at.push_back(size);
                        size += textEnd(textFieldsOf(*allBoxes().at(row.box).layout), row.bodyLength);
                    }
                    if (buffer.size() < size) buffer.resize(size);
                    parts.clear();
                    for (size_t i = 0; i < batch.size(); ++i) {
                        const SearchIndex::Found& row = batch[i];
                        const qint64 end = (i + 1 < batch.size() ? at[i + 1] : size) - at[i];
                        parts.push_back({files[size_t(row.box)].get(), row.n, 0, end, buffer.data() + at[i]});
                    }
                    partReader().read(parts);
                }
                size_t kept = 0;  // the rows kept, moved to the front in order
                bool stop = false;
                for (size_t i = 0; i < batch.size(); ++i) {
                    const SearchIndex::Found& row = batch[i];
                    if (!whole && found.size() + kept >= options.newest && row.stamp < lastStamp) {
                        indexComplete = false;
                        stop = true;
                        break;
                    }
                    if (check) {
                        const Box& box = allBoxes().at(row.box);
                        if (!parts[i].ok) {
                            error_ = shortenedReason(folder_.dataFile(box.name));
                            continue;
                        }
                        if (!recordHoldsAll(buffer.constData() + at[i], textFieldsOf(*box.layout), row.bodyLength,
                                            foldedUtf8, plain))
                            continue;
                    }
                    lastStamp = row.stamp;
                    if (kept != i) batch[kept] = std::move(batch[i]);
                    ++kept;
                }
                batch.resize(kept);
                return stop;
            };
            // `check` is known once the query is made; the callback reads it through the reference.
            QString why;
            if (!index->find(folded, upTo, take, found, foundTexts, &check, &why, cancel, !whole)) {
                if (stopped()) return cancelled;
                // The index could not answer: the boxes themselves can.
                found.clear();
                indexComplete = true;
                for (const Box& box : *selected) {
                    const int b = int(allBoxes().indexOf(box));
                    if (upTo[size_t(b)] > 0 && files[size_t(b)] &&
                        !scanInto(box, *files[size_t(b)], 1, upTo[size_t(b)], folded, scanned, cancel))
                        return cancelled;
                }
                std::sort(scanned.begin(), scanned.end(), newer);
            }
        }
        if (stopped()) return cancelled;

        // The rows and the hits read from the boxes in one order. When the index stopped early, the hits read
        // from the boxes that are older than its last second are left out with the rest.
        // The index's rows are in order but for rows of one stamp: each such run is put in order.
        const auto newerRow = [](const SearchIndex::Found& a, const SearchIndex::Found& b) {
            return newerHit(a.stamp, allBoxes().at(a.box).mailbox, a.n, b.stamp, allBoxes().at(b.box).mailbox, b.n);
        };
        for (size_t run = 0, i = 1; i <= found.size(); ++i) {
            if (i < found.size() && found[i].stamp == found[run].stamp) continue;
            if (i - run > 1) std::sort(found.begin() + qsizetype(run), found.begin() + qsizetype(i), newerRow);
            run = i;
        }
        const qint64 lastStamp = found.empty() ? kNoStamp : found.back().stamp;
        size_t fromBoxes = 0;  // the hits read from the boxes that are kept
        while (fromBoxes < scanned.size() && (indexComplete || scanned[fromBoxes].stamp >= lastStamp)) ++fromBoxes;
        Answer out;
        out.complete = indexComplete;
        out.hits.reserve(found.size() + fromBoxes);
        const auto texts = std::make_shared<const HitTexts>(std::move(foundTexts));
        size_t i = 0, j = 0;
        // Whether the index's next row comes before the next hit read from the boxes: the newer of the two first.
        const auto rowFirst = [&] {
            if (j == fromBoxes) return true;
            if (i == found.size()) return false;
            const SearchIndex::Found& d = found[i];
            const RankedHit& h = scanned[j];
            return newerHit(d.stamp, allBoxes().at(d.box).mailbox, d.n, h.stamp, h.hit.mailbox, h.hit.n);
        };
        while (i < found.size() || j < fromBoxes) {
            if (!rowFirst()) {
                out.hits.push_back(std::move(scanned[j++].hit));
                continue;
            }
            const SearchIndex::Found& d = found[i++];
            const Box& box = allBoxes().at(d.box);
            out.hits.emplace_back(box.name, box.mailbox, d.n, texts, d.texts);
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
        // This process's notes first, but without waiting for another connection's write: not ready until then.
        if (!writeIndexNotesUnlessWaiting()) return false;
        // Not under the search's lock: the window asks on its own thread at every Enter, while the search before
        // may still be after its whole answer.
        std::lock_guard lock(readyMutex_);
        if (!readyReader_) readyReader_ = SearchIndex::open(indexPath(), false);
        if (!readyReader_) return false;
        for (int b = 0; b < allBoxes().size(); ++b) {
            const Box& box = allBoxes().at(b);
            struct stat st {};
            if (::stat(QFile::encodeName(folder_.dataFile(box.name)).constData(), &st) != 0) st = {};
            const SearchIndex::BoxState s = readyReader_->state(b);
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
    QString indexPath() const { return folder_.dataFile(SearchIndex::fileName()); }

    // The reads of the records a search checks, set up once.
    PartReader& partReader() {
        if (!partReader_) partReader_ = std::make_unique<PartReader>();
        return *partReader_;
    }

    // The index to read, opened once it exists; null when there is none (yet).
    SearchIndex* reader() {
        if (!reader_) reader_ = SearchIndex::open(indexPath(), false);
        return reader_.get();
    }

    // Records from … to of a box, read from it. False when *cancel became true.
    bool scanInto(const Box& box, const BoxFile& file, int from, int to, const QStringList& folded,
                  std::vector<RankedHit>& out, const std::atomic_bool* cancel) {
        const TextFields f = textFieldsOf(*box.layout);
        const std::vector<QByteArray> terms = utf8Of(folded);
        const int length = box.layout->length;
        QByteArray block;
        for (int n = from; n <= to;) {
            if (cancel && cancel->load()) return false;
            const int want = std::min(kReadRecords, to - n + 1);
            const int got = file.readRecords(n, want, block);
            for (int i = 0; i < got; ++i) {
                const char* r = block.constData() + qint64(i) * length;
                if (std::memcmp(r + f.flag->offset, "\0\0", 2) == 0) continue;
                if (!holdsAll(foldedBytes(r, f), terms)) continue;
                Hit h = hitOf(box, n + i, r, f);
                const qint64 stamp = dateStamp(h.date());
                out.push_back({std::move(h), stamp});
            }
            n += got;
            if (got < want) {
                error_ = shortenedReason(folder_.dataFile(box.name));
                break;
            }
        }
        return true;
    }

    // Records read from a box at a time (about 4 MB).
    static constexpr int kReadRecords = 128;

    store::ProgramFolder folder_;
    mutable std::mutex findMutex_;
    std::unique_ptr<SearchIndex> reader_;
    std::unique_ptr<PartReader> partReader_;
    std::vector<SearchIndex::Found> found_;
    // ready()'s own connection to the index.
    mutable std::mutex readyMutex_;
    mutable std::unique_ptr<SearchIndex> readyReader_;
    QString error_;
};

}  // namespace

Hit::Hit(QString boxName, int mailboxNumber, int record, const QString& subject, const QString& from,
         const QString& date)
    : box(std::move(boxName)),
      mailbox(mailboxNumber),
      n(record),
      texts_(HitTexts::single(subject.toUtf8(), from.toUtf8(), date.toUtf8())) {}

namespace {

// Blocks of hits' texts given back, for the next answer: memory given back to the system would be new pages
// again, each a fault to touch (most of a large answer's time on a virtual machine).
class SpareBlocks {
public:
    static SpareBlocks& instance() {
        // Never destroyed: hits held by other objects that live to the end may give their blocks back after it.
        static SpareBlocks* const spare = new SpareBlocks;
        return *spare;
    }
    std::unique_ptr<char[]> take(size_t size) {
        {
            std::lock_guard lock(mutex_);
            if (!blocks_.empty()) {
                auto b = std::move(blocks_.back());
                blocks_.pop_back();
                return b;
            }
        }
        return std::make_unique_for_overwrite<char[]>(size);
    }
    void give(std::vector<std::unique_ptr<char[]>>& blocks) {
        std::lock_guard lock(mutex_);
        for (auto& b : blocks)
            if (blocks_.size() < kMost) blocks_.push_back(std::move(b));
        blocks.clear();
    }

private:
    static constexpr size_t kMost = 256;  // 16 MB: the texts of about a hundred thousand hits
    std::mutex mutex_;
    std::vector<std::unique_ptr<char[]>> blocks_;
};

}  // namespace

HitTexts::~HitTexts() {
    if (spare_) SpareBlocks::instance().give(blocks_);
}

namespace {

// Each hit's texts: the byte lengths of its subject, sender and date (two bytes each, in the machine's order),
// then their bytes; never across two blocks. A field's text is a few hundred bytes; anything longer than
// `most` is cut (at a character).
struct HitEntry {
    quint16 lengths[3];
    QByteArrayView parts[3];
    HitEntry(QByteArrayView subject, QByteArrayView from, QByteArrayView date, qsizetype most)
        : parts{subject, from, date} {
        for (int i = 0; i < 3; ++i) {
            qsizetype len = std::min<qsizetype>(parts[i].size(), most);
            while (len < parts[i].size() && len > 0 && (static_cast<unsigned char>(parts[i][len]) & 0xC0) == 0x80)
                --len;
            lengths[i] = quint16(len);
        }
    }
    qsizetype size() const { return qsizetype(sizeof lengths) + lengths[0] + lengths[1] + lengths[2]; }
    void writeTo(char* p) const {
        std::memcpy(p, lengths, sizeof lengths);
        p += sizeof lengths;
        for (int i = 0; i < 3; ++i) {
            if (lengths[i]) std::memcpy(p, parts[i].data(), lengths[i]);
            p += lengths[i];
        }
    }
};

}  // namespace

qsizetype HitTexts::append(QByteArrayView subject, QByteArrayView from, QByteArrayView date) {
    const HitEntry entry(subject, from, date, kBlock / 6);
    if (used_ + entry.size() > kBlock) {
        blocks_.push_back(SpareBlocks::instance().take(size_t(kBlock)));
        used_ = 0;
    }
    const qsizetype at = qsizetype(blocks_.size() - 1) * kBlock + used_;
    entry.writeTo(blocks_.back().get() + used_);
    used_ += entry.size();
    return at;
}

std::shared_ptr<const HitTexts> HitTexts::single(QByteArrayView subject, QByteArrayView from, QByteArrayView date) {
    auto texts = std::make_shared<HitTexts>();
    const HitEntry entry(subject, from, date, kBlock / 6);
    texts->blocks_.push_back(std::make_unique_for_overwrite<char[]>(size_t(entry.size())));
    entry.writeTo(texts->blocks_.back().get());
    texts->used_ = kBlock;  // full: nothing more goes into a block of its own size
    texts->spare_ = false;
    return texts;
}

QString HitTexts::text(qsizetype at, int which) const {
    const size_t block = size_t(at / kBlock);
    if (at < 0 || block >= blocks_.size() || which < 0 || which > 2) return {};
    const char* p = blocks_[block].get() + at % kBlock;
    quint16 lengths[3];
    std::memcpy(lengths, p, sizeof lengths);
    p += sizeof lengths;
    for (int i = 0; i < which; ++i) p += lengths[i];
    return QString::fromUtf8(p, lengths[which]);
}

std::unique_ptr<SearchService> openSearch(const store::ProgramFolder& folder) {
    return std::make_unique<FolderSearch>(folder);
}

}  // namespace search
