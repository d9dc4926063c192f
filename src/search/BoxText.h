#pragma once
#include "search/SearchService.h"
#include "store/RecordLayout.h"
#include "store/Result.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace search {

// A box the search covers: the ten mailboxes and the sent history.
struct Box {
    QString name;  // "vbmdata3.data", as the data folder spells it
    int mailbox = 0;
    const store::RecordLayout* layout = nullptr;
    bool operator==(const Box& other) const { return name == other.name; }
};
const QList<Box>& allBoxes();
// The boxes of a list of names (compared without regard to case; all eleven for an empty list), in the order
// of allBoxes(); nullopt when a name is none of them.
std::optional<QList<Box>> selectBoxes(const QStringList& names);

// The fields of a box's records the search reads.
struct TextFields {
    const store::Field* subject;
    const store::Field* sender;  // From, or the sent history's To
    const store::Field* date;
    const store::Field* body;
    const store::Field* flag;
};
TextFields textFieldsOf(const store::RecordLayout& layout);

// A text field of a record's bytes as the search sees it: the text before the first NUL, trailing padding
// removed.
QString fieldText(const char* record, const store::Field& field);
// How many bytes of the field that text takes.
qsizetype usedLength(const char* record, const store::Field& field);

// One record's searchable text, folded, one string per field (a term never runs from one field into the next).
struct FoldedRecord {
    QString subject, sender, body;
    bool contains(const QString& foldedTerm) const {
        return subject.contains(foldedTerm) || sender.contains(foldedTerm) || body.contains(foldedTerm);
    }
};
FoldedRecord foldedRecord(const char* record, const TextFields& f);

// The same as UTF-8, folded straight from the record's bytes (foldCp932): what the index holds and what a search
// compares, faster. `bodyLength`: the bytes of Body's text when known (usedLength()), else -1.
struct FoldedBytes {
    QByteArray subject, sender, body;
    bool contains(const QByteArray& foldedTerm) const;
};
FoldedBytes foldedBytes(const char* record, const TextFields& f, qsizetype bodyLength = -1);

// Calls `fn` with each whole record of the box file at `path` (1-based number, the record's bytes), in order,
// reading large blocks at a time; a missing file has no records. Stops with false from `fn` or when *cancel
// becomes true. Read errors are returned.
store::Result<void> forEachRecord(const QString& path, const store::RecordLayout& layout,
                                  const std::function<bool(int n, const char* record)>& fn,
                                  const std::atomic_bool* cancel = nullptr, int firstRecord = 1);

// A hit with its place in the order of hits.
struct RankedHit {
    Hit hit;
    qint64 stamp = 0;
};
Hit hitOf(const Box& box, int n, const char* record, const TextFields& f);
// Newest first: by the Date's time, records without a readable date after all others; equal times by box
// order (the mailboxes 1…10, then the sent history, mailbox 0), then the later record first.
inline bool newerHit(qint64 stampA, int mailboxA, int nA, qint64 stampB, int mailboxB, int nB) {
    if (stampA != stampB) return stampA > stampB;
    const auto order = [](int mailbox) { return mailbox == 0 ? 11 : mailbox; };
    if (mailboxA != mailboxB) return order(mailboxA) < order(mailboxB);
    return nA > nB;
}
std::vector<Hit> newestFirst(std::vector<RankedHit> hits);

// The plain answer: every box read and every live record compared. The search's own reference.
store::Result<std::vector<RankedHit>> scanBox(const QString& path, const Box& box, const QStringList& foldedTerms,
                                              const std::atomic_bool* cancel = nullptr);

}  // namespace search
