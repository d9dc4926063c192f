#pragma once
#include <QString>

namespace maillib {

// Reduces an HTML document to the plain text a reader would see: no tags, scripts or styles,
// entities decoded, block elements as line breaks (CR LF), runs of whitespace collapsed.
QString htmlToText(const QString& html);

}  // namespace maillib
