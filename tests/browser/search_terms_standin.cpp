// Until the search library lands on this branch: the term split its interface describes.
#include "search/SearchService.h"

#include <QRegularExpression>

namespace search {
QStringList splitTerms(const QString& typed) {
    return typed.split(QRegularExpression(QStringLiteral("[ \u3000]+")), Qt::SkipEmptyParts);
}
}  // namespace search
