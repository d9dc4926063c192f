#pragma once
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace store {

// The one codec between program text (UTF-16) and the files' Japanese code page 932.
namespace Cp932 {

// Unicode look-alikes that code page 932 spells with another code point; mapped before encoding
// so that "〜" typed or received is stored as the "～" that reads back.
QChar mapLookAlike(QChar c);

// Encodes text; a character code page 932 cannot hold becomes "・" (never a silent wrong byte).
QByteArray encode(const QString& text);

// Decodes bytes; a byte sequence that is not code page 932 becomes U+FFFD.
QString decode(const QByteArray& bytes);
QString decode(const char* data, qsizetype size);

// True when code page 932 can hold every character of the text (after the look-alike mapping).
bool canEncode(const QString& text);

// A fixed-width text field: fit to `width` characters (cut or pad with spaces), encode, then cut to
// `width` bytes without leaving half a double-byte character (it is dropped whole); always `width` bytes.
QByteArray fitField(const QString& text, int width);
// The same, written into `out` (exactly `width` bytes).
void fitFieldInto(QStringView text, int width, char* out);
// The same for text already encoded (bytes as encode() gives them): the same `width` bytes fitFieldInto
// writes for the text, without encoding it again.
void fitEncodedInto(QByteArrayView bytes, int width, char* out);

inline bool isLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace Cp932

// The text before the first NUL character, or the whole text.
QString CutAtNul(const QString& text);
// Removes leading and trailing space characters only; line breaks and other blanks stay.
QString trimSpaces(const QString& text);

}  // namespace store
