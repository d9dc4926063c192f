#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

namespace maillib {

// ISO-2022-JP as Windows mail programs write and read it: the repertoire of code page 932
// (NEC row 13 such as "①" and "㈱", and the IBM extensions sent as their NEC-selected codes),
// converted through CP932 bytes because the system iconv refuses these characters.
namespace Iso2022Jp {

// The JIS bytes of `text`; every line (and the end) returns to ASCII. Empty optional when some
// character has no JIS spelling (half-width katakana, user-defined characters, anything outside
// code page 932) or the text holds ESC, SO or SI, which would corrupt the shift state.
std::optional<QByteArray> encode(const QString& text);

// JIS bytes to text (ESC $ B / ESC $ @ double-byte, ESC ( B / ESC ( J ASCII, ESC ( I and SO/SI
// half-width katakana), with the received-mail decoder.
QString decode(const QByteArray& jis);

}  // namespace Iso2022Jp
}  // namespace maillib
