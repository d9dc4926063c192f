#include "store/RegistryRecords.h"

#include "store/Cp932.h"

#include <cstring>

namespace store {
namespace {

// Where a registry record keeps the line breaks of its one-line Memo field.
const QString kMemoLineBreak = QStringLiteral("//");

QString trimmed(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin) == u' ') ++begin;
    while (end > begin && text.at(end - 1) == u' ') --end;
    return text.mid(begin, end - begin);
}

bool same(FieldName a, FieldName b) { return std::strcmp(a.name(), b.name()) == 0; }

}  // namespace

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
    const QString memo = ReplaceMarker(record.text(fields::Memo), kMemoLineBreak, QStringLiteral("\r\n"));
    card.memo = trimmed(memo).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return card;
}

Record SorterCard::toRecord() const {
    Record record(kSorterEntry);
    for (const auto& [f, value] : fields) record.setText(f, value);
    QString memoText = memo;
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

void SorterCard::setText(FieldName field, const QString& value) {
    for (auto& [f, v] : fields)
        if (same(f, field)) {
            v = value;
            return;
        }
    fields.emplace_back(field, value);
}

Result<void> storeSorterEntry(const RecordFile& registry, int k, const SorterCard& card) {
    if (k < 1 || k > registry.wholeCount())
        return StoreError{registry.path(), QStringLiteral("no registry record %1").arg(k)};
    return registry.write(k, card.toRecord());
}

bool isBlankKeyword(const QString& keyword) { return trimmed(keyword).isEmpty(); }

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

Result<void> deleteAddress(const RecordFile& book, int r, bool confirmed) {
    if (confirmed) {
        if (r < 1 || r > book.wholeCount())
            return StoreError{book.path(), QStringLiteral("no address record %1").arg(r)};
        if (auto marked = book.markDeleted(r); !marked) return marked;
    }
    return book.CompactFile();
}

AddressBoxes addressBoxes(const Record& entry) {
    return {trimmed(entry.text(fields::Name).left(kAddressNameChars)),
            trimmed(entry.text(fields::Address).left(kAddressChars))};
}

QString senderDisplayName(const QString& sender) {
    const qsizetype open = sender.lastIndexOf(u'<');
    if (open < 0 || sender.indexOf(u'>', open) < 0) return QString();
    QString name = sender.left(open).trimmed();
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) name = name.mid(1, name.size() - 2).trimmed();
    return name.left(kAddressNameChars);
}

}  // namespace store
