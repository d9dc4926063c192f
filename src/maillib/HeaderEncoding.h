#pragma once
#include <QByteArray>
#include <QString>

namespace maillib::headers {

// Header fields for text the program holds decoded, written so that any mail reader decodes them back to
// the same text: printable ASCII stays as it is, anything else becomes RFC 2047 encoded words (UTF-8,
// base64, at most 64 characters each, every word holding whole characters). Lines are folded before
// whitespace near 78 characters; `eol` ends each line ("\n" for a mailbox file, "\r\n" on the wire).

// An unstructured field ("Subject").
QByteArray unstructuredField(const QByteArray& name, const QString& text, const QByteArray& eol);

// A field holding one mailbox as the program keeps it ("山田太郎 <taro@example.jp>", a bare address or
// any other text): the address stays readable, a name that is not printable ASCII is encoded.
QByteArray mailboxField(const QByteArray& name, const QString& text, const QByteArray& eol);

// The bare address of such a text ("taro@example.jp"), or empty when it holds none.
QString bareAddress(const QString& text);

}  // namespace maillib::headers
