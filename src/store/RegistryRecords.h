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

// The address book: names are padded with ideographic spaces (U+3000) to this many characters, so they line
// up in the list; the screen's boxes hold at most this many characters of name and address.
inline constexpr int kAddressNameChars = 30;
inline constexpr int kAddressChars = 60;

// The AddressEntry the address book stores: the name followed by U+3000 up to 30 characters, the address as
// typed, LineEnd CR LF, Flag 1. Neither is trimmed.
Record addressEntry(const QString& name, const QString& address);
// Appends an entry at the end of the book and flushes it; returns its record number.
Result<int> addAddress(const RecordFile& book, const QString& name, const QString& address);
// Deleting entry r as the address book does it: marked with Flag 0 only when `confirmed`, then the file is
// compacted either way (which also drops a record an interrupted delete left marked).
Result<void> deleteAddress(const RecordFile& book, int r, bool confirmed);
// What a loaded row shows: the first 30 characters of the Name and the first 60 of the Address, each
// without surrounding spaces; the name also without the ideographic spaces (U+3000) it is padded with, so
// the box shows the name itself and not its padding.
struct AddressBoxes {
    QString name, address;
};
// A text without the spaces (U+0020) and ideographic spaces (U+3000) around it.
QString withoutPadding(const QString& text);
AddressBoxes addressBoxes(const Record& entry);

// A sender (or recipient) text split into its display name and bare address:
//   `"山田 太郎" <yamada@example.jp>`, `山田 太郎 <yamada@example.jp>` → 山田 太郎, yamada@example.jp
//   `yamada@example.jp (山田 太郎)`                                 → 山田 太郎, yamada@example.jp
//   `yamada@example.jp`                                             → (none), yamada@example.jp
// The address is what stands inside the last angle brackets, else the text before a trailing comment in
// parentheses, else the whole text; each part without surrounding spaces, a quoted name unquoted.
// `wrapped` says whether the address stood in angle brackets.
struct SenderParts {
    QString name, address;
    bool wrapped = false;
};
SenderParts splitSender(const QString& sender);

}  // namespace store
