/*
 * Converts between stored records and what the registry, keyword and address screens edit.
 * SorterCard is read from a SorterEntry and turned back into a fresh one, with Memo line breaks
 * stored as "//" and held on the card as "\n". Keyword and address records are built here and
 * appended or deleted through a RecordFile. A call reports success only if both of its steps
 * succeed: append then sync, or mark then compact. Sender texts are split into display name and
 * address.
 */
#include "store/RegistryRecords.h"

#include "store/Cp932.h"

#include <cstring>

namespace store {
namespace {

// Where a registry record keeps the line breaks of its one-line Memo field.
const QString kMemoLineBreak = QStringLiteral("//");

// Strips only U+0020 at both ends, unlike QString::trimmed, so tabs and ideographic spaces stay.
QString trimmed(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin) == u' ') ++begin;
    while (end > begin && text.at(end - 1) == u' ') --end;
    return text.mid(begin, end - begin);
}

bool same(FieldName a, FieldName b) { return std::strcmp(a.name(), b.name()) == 0; }

}  // namespace

// Measures each character by encoding it alone and stops before the first one that would pass
// maxBytes: "aあb" with maxBytes 2 gives "a", since "あ" takes two bytes.
QString cutToCp932Bytes(const QString& text, int maxBytes) {
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is one character.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const int width = int(Cp932::encode(text.mid(i, n)).size());
        if (bytes + width > maxBytes) break;
        bytes += width;
        i += n;
    }
    return text.left(i);
}

// Address comes after Title here, not in the record's table order; Memo is not in the list and is
// handled on its own.
const std::vector<FieldName>& SorterCard::cardFields() {
    static const std::vector<FieldName> order = {
        fields::Name,       fields::PersonName, fields::PersonKana, fields::Department, fields::Title,  fields::Address,
        fields::PostalCode, fields::Prefecture, fields::City,       fields::Town,       fields::Street,
    };
    return order;
}

SorterCard SorterCard::fromRecord(const Record& record) {
    SorterCard card;
    for (FieldName f : cardFields()) card.fields.emplace_back(f, trimmed(record.text(f)));
    // Only the text before the first NUL is used: a stored "a//b " becomes "a\r\nb ", then
    // "a\r\nb" after trimming, then "a\nb".
    const QString memo = ReplaceMarker(record.text(fields::Memo), kMemoLineBreak, QStringLiteral("\r\n"));
    card.memo = trimmed(memo).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return card;
}

Record SorterCard::toRecord() const {
    Record record(kSorterEntry);
    for (const auto& [f, value] : fields) record.setText(f, value);
    QString memoText = memo;
    // CR LF is first folded to LF so each break becomes exactly one marker: "a\r\nb\nc" is stored
    // as "a//b//c".
    memoText.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QStringLiteral("\n"), kMemoLineBreak);
    record.setText(fields::Memo, memoText);
    record.setFlag(1);
    return record;
}

QString SorterCard::text(FieldName field) const {
    for (const auto& [f, value] : fields)
        if (same(f, field)) return value;
    return QString();
}

// Replaces the first entry for the field, or appends a new one after the card's own order.
void SorterCard::setText(FieldName field, const QString& value) {
    for (auto& [f, v] : fields)
        if (same(f, field)) {
            v = value;
            return;
        }
    fields.emplace_back(field, value);
}

// k is 1-based and must name an existing record; out of range gives a StoreError before anything
// is written.
Result<void> storeSorterEntry(const RecordFile& registry, int k, const SorterCard& card) {
    if (k < 1 || k > registry.wholeCount())
        return StoreError{registry.path(), QStringLiteral("no registry record %1").arg(k)};
    return registry.write(k, card.toRecord());
}

bool isBlankKeyword(const QString& keyword) { return trimmed(keyword).isEmpty(); }

// A failed sync returns its error even though the record was already appended.
Result<int> addKeyword(const RecordFile& keywords, const QString& keyword) {
    Record record(kSpamKeyword);
    record.setText(fields::Keyword, keyword);
    record.setFlag(1);
    auto added = keywords.append(record);
    if (!added) return added;
    if (auto synced = keywords.sync(); !synced) return synced.error();
    return added;
}

Result<void> deleteKeyword(const RecordFile& keywords, int r) {
    if (r < 1 || r > keywords.wholeCount())
        return StoreError{keywords.path(), QStringLiteral("no keyword record %1").arg(r)};
    if (auto marked = keywords.markDeleted(r); !marked) return marked;
    return keywords.CompactFile();
}

Record addressEntry(const QString& name, const QString& address) {
    Record record(kAddressEntry);
    // A 2-character name gets 28 U+3000 after it; a name over 30 characters is first cut to 30.
    QString padded = name.left(kAddressNameChars);
    padded += QString(kAddressNameChars - padded.size(), QChar(0x3000));
    record.setText(fields::Name, padded);
    record.setText(fields::Address, address);
    record.setFlag(1);
    return record;
}

Result<int> addAddress(const RecordFile& book, const QString& name, const QString& address) {
    auto added = book.append(addressEntry(name, address));
    if (!added) return added;
    if (auto synced = book.sync(); !synced) return synced.error();
    return added;
}

// Without confirmation r is not checked and nothing is marked; only the compaction runs.
Result<void> deleteAddress(const RecordFile& book, int r, bool confirmed) {
    if (confirmed) {
        if (r < 1 || r > book.wholeCount())
            return StoreError{book.path(), QStringLiteral("no address record %1").arg(r)};
        if (auto marked = book.markDeleted(r); !marked) return marked;
    }
    return book.CompactFile();
}

QString withoutPadding(const QString& text) {
    auto blank = [](QChar c) { return c == u' ' || c == QChar(0x3000); };
    qsizetype start = 0, end = text.size();
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

AddressBoxes addressBoxes(const Record& entry) {
    // Each text is cut to its box size before stripping, so only the padding inside the first 30
    // characters has to be removed from the name.
    return {withoutPadding(entry.text(fields::Name).left(kAddressNameChars)),
            trimmed(entry.text(fields::Address).left(kAddressChars))};
}

namespace {

// A display name as written in a header: quotes removed and backslash escapes undone.
QString unquoted(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() < 2 || !t.startsWith(u'"') || !t.endsWith(u'"')) return t;
    QString out;
    for (qsizetype i = 1; i < t.size() - 1; ++i) {
        // A backslash takes the next character literally, so "a\"b" in quotes gives a"b; a
        // backslash right before the closing quote is kept.
        if (t[i] == u'\\' && i + 1 < t.size() - 1) ++i;
        out += t[i];
    }
    return out.trimmed();
}

}  // namespace

SenderParts splitSender(const QString& sender) {
    const QString t = sender.trimmed();
    const qsizetype open = t.lastIndexOf(u'<');
    // The '>' is searched only after the last '<'; with no '<' both positions are -1, so the
    // bracket case is skipped.
    const qsizetype close = open < 0 ? -1 : t.indexOf(u'>', open);
    if (close > open) return {unquoted(t.left(open)), t.mid(open + 1, close - open - 1).trimmed(), true};
    if (t.endsWith(u')')) {
        const qsizetype paren = t.indexOf(u'(');
        // The first '(' splits, and paren > 0 keeps a text that starts with '(' whole: "a@b
        // (Team)" gives name Team and address a@b.
        if (paren > 0) return {t.mid(paren + 1, t.size() - paren - 2).trimmed(), t.left(paren).trimmed(), false};
    }
    return {QString(), t, false};
}

}  // namespace store
