#pragma once
#include <QByteArray>
#include <QString>

namespace maillib::rfc2047 {

// Decodes a header value: unfolds it, decodes encoded words (adjacent words of one charset are
// joined before decoding, so a character split between words survives; whitespace between
// adjacent words is dropped) and decodes raw ISO-2022-JP, UTF-8 or CP932 bytes outside them.
// The result has no CR, LF or NUL and is trimmed.
QString decode(const QByteArray& value);

}  // namespace maillib::rfc2047
