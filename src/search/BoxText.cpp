/*
 * Holds what a search does with a box's text. It lists the box files and their order, finds the
 * subject, sender, date, body and flag in a record, and measures and decodes a field's used text.
 * It also folds records for matching against folded terms. scanBox ties these together:
 * forEachRecord streams a box's records in blocks, and records being deleted are skipped. Each
 * remaining record is folded and kept only if every term appears in its subject, sender or body,
 * and is then collected as a Hit with its date stamp. newestFirst sorts such hits and drops the
 * stamps.
 */
#include "search/BoxText.h"

#include "search/Folding.h"
#include "store/Cp932.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <string.h>

namespace search {

const QList<Box>& allBoxes() {
    static const QList<Box> boxes = [] {
        QList<Box> b;
        // Boxes 1–10 use the mail layout; vbmdata30 uses the sent layout and mailbox 0.
        for (int k = 1; k <= 10; ++k) b.append({QStringLiteral("vbmdata%1.data").arg(k), k, &store::kMailRecord});
        b.append({QStringLiteral("vbmdata30.data"), 0, &store::kSentRecord});
        return b;
    }();
    return boxes;
}

// An empty list means every box. One unknown name makes the whole result nullopt. Names match
// case-insensitively and a repeated name is kept once.
std::optional<QList<Box>> selectBoxes(const QStringList& names) {
    if (names.isEmpty()) return allBoxes();
    QList<Box> out;
    for (const QString& name : names) {
        const auto it = std::find_if(allBoxes().begin(), allBoxes().end(), [&](const Box& b) {
            return b.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (it == allBoxes().end()) return std::nullopt;
        if (!std::any_of(out.begin(), out.end(), [&](const Box& b) { return b.name == it->name; })) out.append(*it);
    }
    // Mailbox 0 sorts as 11, after the ten numbered boxes. For example, "VBMDATA30.DATA",
    // "vbmdata2.data" gives box 2, then box 30.
    const auto order = [](const Box& b) { return b.mailbox == 0 ? 11 : b.mailbox; };
    std::sort(out.begin(), out.end(), [&](const Box& a, const Box& b) { return order(a) < order(b); });
    return out;
}

TextFields textFieldsOf(const store::RecordLayout& layout) {
    // The layout is recognised by its address, so only the kSentRecord object itself counts as
    // sent. A sent mail's sender column is its To field.
    const bool sent = &layout == &store::kSentRecord;
    return {layout.field(store::fields::Subject), layout.field(sent ? store::fields::To : store::fields::From),
            layout.field(store::fields::Date), layout.field(store::fields::Body), layout.field(store::fields::Flag)};
}

qsizetype usedLength(const char* record, const store::Field& field) {
    const char* p = record + field.offset;
    // Padding (spaces, or NULs where the field was never set) is skipped from the end eight bytes at a time:
    // a body is mostly padding. 0x20 and 0x00 are never the second byte of a double-byte character.
    qsizetype end = field.width;
    while (end >= 8) {
        quint64 w;
        std::memcpy(&w, p + end - 8, 8);
        // OR-ing 0x20 into every byte leaves 0x20 only for bytes that were spaces or NULs. A word
        // ending in 'a' (0x61) stays 0x61 there and stops the skip.
        if ((w | 0x2020202020202020ull) != 0x2020202020202020ull) break;
        end -= 8;
    }
    while (end > 0 && (p[end - 1] == ' ' || p[end - 1] == '\0')) --end;
    // The text is what comes before the first NUL, without its trailing spaces.
    if (const void* nul = std::memchr(p, 0, size_t(end))) {
        end = static_cast<const char*>(nul) - p;
        while (end > 0 && p[end - 1] == ' ') --end;
    }
    return end;
}

QString fieldText(const char* record, const store::Field& field) {
    return store::Cp932::decode(record + field.offset, usedLength(record, field));
}

FoldedRecord foldedRecord(const char* record, const TextFields& f) {
    // Only subject, sender and body are folded; the date and the flag are never searched.
    return {fold(fieldText(record, *f.subject)), fold(fieldText(record, *f.sender)),
            fold(fieldText(record, *f.body))};
}

namespace {
bool holds(const QByteArray& text, const QByteArray& term) {
    // UTF-8 finds no character inside another: a byte match is a match of characters.
    return ::memmem(text.constData(), size_t(text.size()), term.constData(), size_t(term.size())) != nullptr;
}
}  // namespace

bool FoldedBytes::contains(const QByteArray& foldedTerm) const {
    return holds(subject, foldedTerm) || holds(sender, foldedTerm) || holds(body, foldedTerm);
}

FoldedBytes foldedBytes(const char* record, const TextFields& f, qsizetype bodyLength) {
    const auto folded = [record](const store::Field& field, qsizetype length) {
        // A negative length measures the field itself; otherwise the caller's length is used as
        // given.
        return foldCp932(record + field.offset, length < 0 ? usedLength(record, field) : length);
    };
    return {folded(*f.subject, -1), folded(*f.sender, -1), folded(*f.body, bodyLength)};
}

store::Result<void> forEachRecord(const QString& path, const store::RecordLayout& layout,
                                  const std::function<bool(int n, const char* record)>& fn,
                                  const std::atomic_bool* cancel, int firstRecord) {
    QFile file(path);
    // A missing file is an empty box, not an error.
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly))
        return store::StoreError{path, file.errorString()};
    const qint64 len = layout.length;
    constexpr qint64 kBlock = 4 << 20;
    // No larger than what is left to read: most boxes are far smaller than a block, and a large allocation is
    // not free even when its pages are never touched (the test build's sanitizer marks all of it).
    const qint64 left = std::max<qint64>(len, file.size() - qint64(std::max(firstRecord, 1) - 1) * len);
    // For example, with 1000-byte records and a 10 000-byte file read from record 1, the buffer
    // holds 10 records. A large file gets 4 MiB / 1000 = 4194 records per block.
    const qint64 perBlock = std::max<qint64>(1, std::min(kBlock, left) / len);
    QByteArray buf(perBlock * len, Qt::Uninitialized);
    if (firstRecord > 1 && !file.seek(qint64(firstRecord - 1) * len)) return store::StoreError{path, file.errorString()};
    int n = firstRecord;
    for (;;) {
        // Cancel is checked once per block, so up to one block of records is still passed to fn
        // after it is set.
        if (cancel && cancel->load()) return {};
        qint64 got = 0;
        // Reads until the buffer is full or the file ends, since one read may return fewer bytes.
        while (got < buf.size()) {
            const qint64 r = file.read(buf.data() + got, buf.size() - got);
            if (r < 0) return store::StoreError{path, file.errorString()};
            if (r == 0) break;
            got += r;
        }
        // A partial record at the end is dropped, and n counts only whole records.
        const qint64 whole = got / len;
        for (qint64 i = 0; i < whole; ++i, ++n)
            if (!fn(n, buf.constData() + i * len)) return {};
        // A short block means the file has ended.
        if (got < buf.size()) return {};
    }
}

Hit hitOf(const Box& box, int n, const char* record, const TextFields& f) {
    return {box.name, box.mailbox, n, fieldText(record, *f.subject), fieldText(record, *f.sender),
            fieldText(record, *f.date)};
}

std::vector<Hit> newestFirst(std::vector<RankedHit> hits) {
    std::sort(hits.begin(), hits.end(), [](const RankedHit& a, const RankedHit& b) {
        // The order is whatever newerHit decides from the stamp, mailbox and record number of each
        // hit.
        return newerHit(a.stamp, a.hit.mailbox, a.hit.n, b.stamp, b.hit.mailbox, b.hit.n);
    });
    std::vector<Hit> out;
    out.reserve(hits.size());
    for (RankedHit& h : hits) out.push_back(std::move(h.hit));
    return out;
}

store::Result<std::vector<RankedHit>> scanBox(const QString& path, const Box& box, const QStringList& foldedTerms,
                                              const std::atomic_bool* cancel) {
    std::vector<RankedHit> hits;
    // No terms gives no hits, rather than every record.
    if (foldedTerms.isEmpty()) return hits;
    const TextFields f = textFieldsOf(*box.layout);
    auto done = forEachRecord(
        path, *box.layout,
        [&](int n, const char* record) {
            // Both leading flag bytes being NUL marks a record being deleted, which never matches.
            if (std::memcmp(record + f.flag->offset, "\0\0", 2) == 0) return true;  // being deleted
            const FoldedRecord text = foldedRecord(record, f);
            for (const QString& t : foldedTerms)
                if (!text.contains(t)) return true;
            Hit h = hitOf(box, n, record, f);
            // The stamp comes from the decoded date text and is used only to order the hits.
            const qint64 stamp = dateStamp(h.date());
            hits.push_back({std::move(h), stamp});
            return true;
        },
        cancel);
    if (!done) return done.error();
    return hits;
}

}  // namespace search
