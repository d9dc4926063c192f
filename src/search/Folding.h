#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <limits>

namespace search {

// Text as a search compares it: NFKC, then case folding (so "ＡＢＣ" = "abc", "ｶﾀｶﾅ" = "カタカナ",
// "①" = "1", "㈱" = "(株)").
QString fold(QStringView text);
// The same by Unicode's tables alone, character by character of the whole text (fold() takes a shortcut for
// text whose characters fold on their own).
QString foldByUnicode(QStringView text);
// Whether a character folds to itself whatever stands beside it (the bulk of Japanese text does).
bool foldsToItself(char16_t c);
// Whether a character folds on its own to one character, whatever stands beside it; that character or 0.
char16_t foldsAlone(char16_t c);

// fold(store::Cp932::decode(bytes)) as UTF-8, straight from the bytes of code page 932 (the boxes' text).
QByteArray foldCp932(const char* bytes, qsizetype size);

// The folded terms of a query, empty ones dropped (a term that folds to nothing matches everything, so it
// is left out rather than kept as a match-all).
QStringList foldTerms(const QStringList& terms);

// The order of hits: newest first. A record's Date text as a number that sorts by time (milliseconds since
// the epoch, UTC), or kNoStamp when the text is no date the boxes hold (RFC 5322 dates of received mail,
// "yyyy/MM/dd H:mm:ss" local time of sent mail).
inline constexpr qint64 kNoStamp = std::numeric_limits<qint64>::min();
qint64 dateStamp(const QString& date);

}  // namespace search
