#pragma once
#include <QByteArray>
#include <QString>

#include <span>

namespace store {

// One row per field of an on-disk record; offsets and widths in bytes.
struct Field {
    enum Kind { Text, Int16, LineEnd };
    const char* name;
    int offset;
    int width;
    Kind kind;
};

// A field's name as code spells it. Only the constants of `fields` below exist, so a misspelt field name
// does not compile; which layout has which field is checked when the field is used.
class FieldName {
public:
    constexpr const char* name() const { return name_; }

private:
    explicit constexpr FieldName(const char* name) : name_(name) {}
    const char* name_;
    friend struct fields;
};

struct fields {
    static constexpr FieldName Subject{"Subject"}, Date{"Date"}, From{"From"}, To{"To"}, Body{"Body"},
        LineEnd{"LineEnd"}, Flag{"Flag"}, Reserved{"Reserved"}, Name{"Name"}, PersonName{"PersonName"},
        PersonKana{"PersonKana"}, Department{"Department"}, Title{"Title"}, PostalCode{"PostalCode"},
        Prefecture{"Prefecture"}, City{"City"}, Town{"Town"}, Street{"Street"}, Address{"Address"}, Memo{"Memo"},
        Keyword{"Keyword"};
};

struct RecordLayout {
    const char* typeName;
    int length;
    std::span<const Field> fields;
    const Field* field(FieldName name) const;
};

extern const RecordLayout kMailRecord;    // 32284 bytes, vbmdata1.data … vbmdata10.data
extern const RecordLayout kSentRecord;    // 32574 bytes, vbmdata30.data
extern const RecordLayout kSorterEntry;   // 1306 bytes, vbmdata.data and VBMASTER.INI
extern const RecordLayout kAddressEntry;  // 184 bytes, vbmdata20.data
extern const RecordLayout kSpamKeyword;   // 204 bytes, vbmdata50.data

// One record's bytes, read and written field by field through its layout.
class Record {
public:
    // A fresh record as writers store it: text fields NUL, LineEnd CR LF, Flag 1.
    explicit Record(const RecordLayout& layout);
    Record(const RecordLayout& layout, QByteArray bytes);  // bytes must be layout.length long

    const RecordLayout& layout() const { return *layout_; }
    const QByteArray& bytes() const { return bytes_; }

    // The field decoded from code page 932, untouched: padding and NULs included.
    QString rawText(FieldName field) const;
    // What lists show: the text before the first NUL.
    QString text(FieldName field) const;
    QString text(const Field& field) const;
    // Fitted to the field's width (characters, then bytes) and encoded.
    void setText(FieldName field, const QString& value);
    // The same for a field of the layout's table, for code that walks every field.
    void setText(const Field& field, const QString& value);
    // The same for a text already encoded to code page 932 (Cp932::encode): fitted without encoding it again.
    void setEncodedText(FieldName field, QByteArrayView cp932);
    qint16 int16(FieldName field) const;
    qint16 int16(const Field& field) const;
    void setInt16(FieldName field, qint16 value);

    qint16 flag() const { return int16(fields::Flag); }
    void setFlag(qint16 value) { setInt16(fields::Flag, value); }

private:
    const Field& need(FieldName field) const;
    const RecordLayout* layout_;
    QByteArray bytes_;
};

// Memo fields store each CR LF as "//": every occurrence of a two-character marker is replaced.
QString ReplaceMarker(const QString& text, const QString& marker, const QString& replacement);

}  // namespace store
