#pragma once
#include "store/RecordFile.h"

#include <QString>

#include <utility>
#include <vector>

// The record rules the registry screens and the data tool share: the sorting registry's card and the spam
// keyword list. No window here, so the tool writes exactly what the screens write.
namespace store {

// The remarks box holds at most this many bytes of code page 932.
inline constexpr int kMemoMaxBytes = 500;

// `text` cut to at most `maxBytes` bytes of code page 932, never in the middle of a double-byte character.
QString cutToCp932Bytes(const QString& text, int maxBytes);

// What the registry card shows of one SorterEntry: every field's text, and the remarks with line breaks.
struct SorterCard {
    std::vector<std::pair<FieldName, QString>> fields;  // Name … Street, Address; in the card's order
    QString memo;                                       // lines separated by "\n"

    // The fields of a card, in the order the card shows them.
    static const std::vector<FieldName>& cardFields();
    // The card for `record`: every field trimmed of spaces; the remarks with "//" back to line breaks, trimmed.
    static SorterCard fromRecord(const Record& record);
    // The record the card stores: values as typed, each line break of the remarks as "//", Flag 1.
    Record toRecord() const;

    QString text(FieldName field) const;
    void setText(FieldName field, const QString& value);
};

// Registry records are changed in place only: record k (1 … the file's count) is rewritten.
Result<void> storeSorterEntry(const RecordFile& registry, int k, const SorterCard& card);

// A keyword made of spaces alone (or nothing) would be found in every mail: such keywords are refused.
bool isBlankKeyword(const QString& keyword);
// Appends a keyword record, the text exactly as typed (fitted to its 200 bytes); returns its number.
Result<int> addKeyword(const RecordFile& keywords, const QString& keyword);
// Deletes keyword record r: marked with Flag 0, then the file is compacted.
Result<void> deleteKeyword(const RecordFile& keywords, int r);

}  // namespace store
