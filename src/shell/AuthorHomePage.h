#pragma once
#include <QString>

namespace shell {

// The author's home page: the explanation names it and the HomePage menu opens it. Change it here only.
inline const QString kAuthorHomePage = QStringLiteral("https://tarnwick.example.jp/");

}  // namespace shell
