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

struct RecordLayout {
    const char* typeName;
    int length;
    std::span<const Field> fields;
    const Field* field(const char* name) const;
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
    QString rawText(const char* field) const;
    // What lists show: the text before the first NUL.
    QString text(const char* field) const;
    // Fitted to the field's width (characters, then bytes) and encoded.
    void setText(const char* field, const QString& value);
    qint16 int16(const char* field) const;
    void setInt16(const char* field, qint16 value);

    qint16 flag() const { return int16("Flag"); }
    void setFlag(qint16 value) { setInt16("Flag", value); }

private:
    const Field& need(const char* field) const;
    const RecordLayout* layout_;
    QByteArray bytes_;
};

// Memo fields store each CR LF as "//": every occurrence of a two-character marker is replaced.
QString ReplaceMarker(const QString& text, const QString& marker, const QString& replacement);

}  // namespace store
