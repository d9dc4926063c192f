/*
 * Describes each stored record type as a table of fixed byte ranges. Record is a byte buffer of
 * exactly the layout's length whose fields are read and written in place through those ranges.
 * Text fields go through code page 932, 16-bit fields are little-endian, and LineEnd fields hold
 * CR LF. Every access finds the field by name in the record's own layout and throws
 * std::logic_error when that layout lacks it, so a field valid for one record type can still fail
 * on another.
 */
#include "store/RecordLayout.h"

#include "store/Cp932.h"

#include <QtEndian>

#include <cstring>
#include <stdexcept>

namespace store {

namespace {

// Offsets tile the record without gaps, each field starting where the previous ends: Body 280 +
// 32000 = 32280 for LineEnd, and Flag ends at 32282 + 2 = 32284, the length kMailRecord declares.
constexpr Field kMailFields[] = {
    {"Subject", 0, 100, Field::Text},  {"Date", 100, 90, Field::Text},        {"From", 190, 90, Field::Text},
    {"Body", 280, 32000, Field::Text}, {"LineEnd", 32280, 2, Field::LineEnd}, {"Flag", 32282, 2, Field::Int16},
};
constexpr Field kSentFields[] = {
    {"Subject", 0, 300, Field::Text},      {"To", 300, 90, Field::Text},     {"Body", 390, 32000, Field::Text},
    {"LineEnd", 32390, 2, Field::LineEnd}, {"Date", 32392, 90, Field::Text}, {"Reserved", 32482, 90, Field::Text},
    {"Flag", 32572, 2, Field::Int16},
};
constexpr Field kSorterFields[] = {
    {"Name", 0, 50, Field::Text},         {"PersonName", 50, 20, Field::Text},  {"PersonKana", 70, 30, Field::Text},
    {"Department", 100, 12, Field::Text}, {"Title", 112, 20, Field::Text},      {"PostalCode", 132, 10, Field::Text},
    {"Prefecture", 142, 10, Field::Text}, {"City", 152, 10, Field::Text},       {"Town", 162, 20, Field::Text},
    {"Street", 182, 30, Field::Text},     {"Address", 212, 90, Field::Text},    {"Memo", 302, 1000, Field::Text},
    {"Flag", 1302, 2, Field::Int16},      {"LineEnd", 1304, 2, Field::LineEnd},
};
constexpr Field kAddressFields[] = {
    {"Name", 0, 90, Field::Text},
    {"LineEnd", 90, 2, Field::LineEnd},
    {"Flag", 92, 2, Field::Int16},
    {"Address", 94, 90, Field::Text},
};
constexpr Field kSpamFields[] = {
    {"LineEnd", 0, 2, Field::LineEnd},
    {"Flag", 2, 2, Field::Int16},
    {"Keyword", 4, 200, Field::Text},
};

}  // namespace

// Record sizes its buffer from this length and writes fields at their offsets, so the length must
// cover the last field: 1304 + 2 = 1306 for SorterEntry.
const RecordLayout kMailRecord{"MailRecord", 32284, kMailFields};
const RecordLayout kSentRecord{"SentRecord", 32574, kSentFields};
const RecordLayout kSorterEntry{"SorterEntry", 1306, kSorterFields};
const RecordLayout kAddressEntry{"AddressEntry", 184, kAddressFields};
const RecordLayout kSpamKeyword{"SpamKeyword", 204, kSpamFields};

// Linear scan comparing names as C strings, returning the first match; nullptr when the layout has
// no such field, which need() turns into an exception.
const Field* RecordLayout::field(FieldName name) const {
    for (const Field& f : fields)
        if (std::strcmp(f.name, name.name()) == 0) return &f;
    return nullptr;
}

// All bytes start NUL; then each LineEnd gets CR LF and Flag becomes 1, which throws if the layout
// has no Flag field.
Record::Record(const RecordLayout& layout) : layout_(&layout), bytes_(layout.length, '\0') {
    for (const Field& f : layout.fields) {
        if (f.kind == Field::LineEnd) {
            bytes_[f.offset] = '\r';
            bytes_[f.offset + 1] = '\n';
        }
    }
    setFlag(1);
}

// A buffer of another size is truncated or padded with NUL to the layout's length, so every field
// offset stays inside it.
Record::Record(const RecordLayout& layout, QByteArray bytes) : layout_(&layout), bytes_(std::move(bytes)) {
    if (bytes_.size() != layout.length) bytes_.resize(layout.length, '\0');
}

const Field& Record::need(FieldName field) const {
    const Field* f = layout_->field(field);
    if (!f) throw std::logic_error(std::string("no field ") + field.name() + " in " + layout_->typeName);
    return *f;
}

QString Record::rawText(FieldName field) const {
    const Field& f = need(field);
    return Cp932::decode(bytes_.constData() + f.offset, f.width);
}

QString Record::text(FieldName field) const { return text(need(field)); }

// The field ends at its first NUL, else fills its whole width: a 100-byte Subject holding "Hi" and
// 98 NULs decodes only those 2 bytes.
QString Record::text(const Field& f) const {
    const char* start = bytes_.constData() + f.offset;
    const void* nul = std::memchr(start, 0, size_t(f.width));
    const qsizetype len = nul ? static_cast<const char*>(nul) - start : f.width;
    return Cp932::decode(start, len);
}

void Record::setText(FieldName field, const QString& value) { setText(need(field), value); }

void Record::setText(const Field& f, const QString& value) {
    Cp932::fitFieldInto(value, f.width, bytes_.data() + f.offset);
}

void Record::setEncodedText(FieldName field, QByteArrayView cp932) {
    const Field& f = need(field);
    Cp932::fitEncodedInto(cp932, f.width, bytes_.data() + f.offset);
}

qint16 Record::int16(FieldName field) const { return int16(need(field)); }

// Two bytes at the field's offset, low byte first: Flag 1 is stored as 0x01 0x00.
qint16 Record::int16(const Field& f) const { return qFromLittleEndian<qint16>(bytes_.constData() + f.offset); }

void Record::setInt16(FieldName field, qint16 value) {
    const Field& f = need(field);
    qToLittleEndian<qint16>(value, bytes_.data() + f.offset);
}

// Texts shorter than two characters, and an empty marker, give the text back unchanged. The search
// resumes where the replacement was put, so "a//b" with marker "//" and CR LF gives "a\r\nb".
QString ReplaceMarker(const QString& text, const QString& marker, const QString& replacement) {
    if (text.size() < 2 || marker.isEmpty()) return text;
    QString out = text;
    qsizetype p = 0;
    while (p < out.size()) {
        const qsizetype found = out.indexOf(marker, p);
        if (found < 0) break;
        out = out.left(found) + replacement + out.mid(found + marker.size());
        p = found;
        // A replacement that contains the marker would be found again at the same place: step past it.
        if (replacement.contains(marker)) p = found + replacement.size();
    }
    return out;
}

}  // namespace store
