#pragma once
#include <QByteArray>
#include <QString>

namespace maillib::mimeparams {

// The decoded value of parameter `name` of a raw Content-Type or Content-Disposition value:
// RFC 2231 (extended and split values) first, then the plain value with RFC 2047 words or
// raw 8-bit text (Shift_JIS or UTF-8, as Japanese mailers write it). Empty when absent.
// The value is untrusted: it may hold control characters or path separators.
QString value(const QByteArray& rawHeaderValue, const QByteArray& name);

}  // namespace maillib::mimeparams
