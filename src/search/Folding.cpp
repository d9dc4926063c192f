#include "search/Folding.h"

#include "search/SearchService.h"
#include "store/Cp932.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>

#include <memory>

namespace search {

QString foldByUnicode(QStringView text) {
    // Folding can undo a normal form (a folded letter may compose again), so NFKC runs on both sides of it.
    QString s = text.toString().normalized(QString::NormalizationForm_KC).toCaseFolded();
    return s.normalized(QString::NormalizationForm_KC);
}

namespace {

// Characters that fold to one character of their own whatever stands beside them (none of them composes with
// a neighbour, none is a combining mark): the bulk of Japanese mail. 0 for every other character.
char16_t simpleFold(char16_t c) {
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c;
    if (c >= 0xFF01 && c <= 0xFF5E) {  // full-width ASCII
        const char16_t a = char16_t(c - 0xFEE0);
        return a >= u'A' && a <= u'Z' ? char16_t(a + 0x20) : a;
    }
    if ((c >= 0x4E00 && c <= 0x9FFF) ||  // unified ideographs
        (c >= 0x3041 && c <= 0x3096) ||  // hiragana, not the combining marks after it
        (c >= 0x30A1 && c <= 0x30FE) ||  // katakana, middle dot, long vowel mark, iteration marks
        (c >= 0x3001 && c <= 0x3007) || (c >= 0x3008 && c <= 0x3011))
        return c;
    return 0;
}

}  // namespace

bool foldsToItself(char16_t c) { return simpleFold(c) == c && c != 0; }
char16_t foldsAlone(char16_t c) { return simpleFold(c); }

namespace {

// A run of characters that do not fold on their own, with the character before it, by the tables. The same few
// runs come back again and again (half-width katakana words, ①, ㈱): kept per thread.
const QString& foldRun(const QString& run) {
    thread_local QHash<QString, QString> known;
    auto it = known.constFind(run);
    if (it == known.constEnd()) {
        if (known.size() > 20000) known.clear();
        it = known.insert(run, foldByUnicode(run));
    }
    return *it;
}

}  // namespace

QString fold(QStringView text) {
    // Simple characters one by one; each run of other characters by the tables, together with the character
    // before it (a mark may compose with it). Nothing composes with the character after a run.
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t f = simpleFold(text[i].unicode());
        if (f != 0) {
            out += QChar(f);
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && simpleFold(text[j].unicode()) == 0) ++j;
        const qsizetype start = i > 0 ? i - 1 : i;
        if (start < i) out.chop(1);
        out += foldRun(text.sliced(start, j - start).toString());
        i = j;
    }
    return out;
}

namespace {

// What a character of code page 932 is and, where it folds on its own, its folded form in UTF-8.
struct Cp932Char {
    char16_t unit = 0;  // as store::Cp932::decode gives it
    quint8 state = 0;   // 0: not looked up yet; 1: folds on its own to `utf8`; 2: does not
    quint8 length = 0;  // bytes of utf8
    char utf8[3] = {};
};
struct Cp932Chars {
    Cp932Char pairs[0x10000];  // lead byte << 8 | trail byte
    Cp932Char singles[0x100];
};

bool leadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool trailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// The character at p[i] (as the store's decoder cuts the bytes: a lead byte and a trail byte are one character,
// every other byte is one) and its length in bytes, looked up once per thread.
const Cp932Char& cp932At(const unsigned char* p, qsizetype i, qsizetype size, int* length) {
    thread_local const std::unique_ptr<Cp932Chars> table = std::make_unique<Cp932Chars>();
    const unsigned char b = p[i];
    Cp932Char* c;
    if (leadByte(b) && i + 1 < size && trailByte(p[i + 1])) {
        c = &table->pairs[b << 8 | p[i + 1]];
        *length = 2;
    } else {
        c = &table->singles[b];
        *length = 1;
    }
    if (c->state == 0) {
        const QString u = store::Cp932::decode(reinterpret_cast<const char*>(p + i), *length);
        c->unit = u.size() == 1 ? u[0].unicode() : char16_t(0xFFFD);
        const char16_t f = simpleFold(c->unit);
        c->state = f != 0 ? 1 : 2;
        if (f < 0x80) {
            c->utf8[0] = char(f);
            c->length = 1;
        } else if (f < 0x800) {
            c->utf8[0] = char(0xC0 | (f >> 6));
            c->utf8[1] = char(0x80 | (f & 0x3F));
            c->length = 2;
        } else {
            c->utf8[0] = char(0xE0 | (f >> 12));
            c->utf8[1] = char(0x80 | ((f >> 6) & 0x3F));
            c->utf8[2] = char(0x80 | (f & 0x3F));
            c->length = 3;
        }
    }
    return *c;
}

}  // namespace

QByteArray foldCp932(const char* bytes, qsizetype size) {
    // As fold() does it: characters that fold on their own one by one, straight from a table; each run of
    // the others by Unicode's tables, together with the character before it.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    QByteArray out;
    out.reserve(size + size / 2 + 8);  // a double-byte character is three bytes of UTF-8 at most
    char16_t before = 0;        // the last character that folded on its own
    qsizetype beforeAt = -1;    // where its folded form starts in `out`; -1: none right before
    QString run;
    qsizetype i = 0;
    while (i < size) {
        const unsigned char b = p[i];
        if (b < 0x80 && b != 0) {  // ASCII, letters in lower case
            before = b;
            beforeAt = out.size();
            out.append(char(b >= 'A' && b <= 'Z' ? b + 0x20 : b));
            ++i;
            continue;
        }
        int length = 1;
        const Cp932Char* c = &cp932At(p, i, size, &length);
        if (c->state == 1) {
            before = c->unit;
            beforeAt = out.size();
            out.append(c->utf8, c->length);
            i += length;
            continue;
        }
        run.clear();
        if (beforeAt >= 0) {
            run += QChar(before);
            out.truncate(beforeAt);
        }
        while (true) {
            run += QChar(c->unit);
            i += length;
            if (i >= size) break;
            const unsigned char next = p[i];
            if (next < 0x80 && next != 0) break;
            c = &cp932At(p, i, size, &length);
            if (c->state == 1) break;
        }
        out += foldRun(run).toUtf8();
        beforeAt = -1;
    }
    return out;
}

QStringList foldTerms(const QStringList& terms) {
    QStringList out;
    for (const QString& t : terms) {
        const QString f = fold(t);
        if (!f.isEmpty() && !out.contains(f)) out << f;
    }
    return out;
}

QStringList splitTerms(const QString& typed) {
    QStringList out;
    QString cur;
    for (QChar c : typed) {
        if (c == u' ' || c == QChar(0x3000) || c == u'\t' || c == u'\r' || c == u'\n') {
            if (!cur.isEmpty()) out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty()) out << cur;
    return out;
}

namespace {

const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

// An RFC 5322 date ("Mon, 14 Dec 2026 07:00:00 +0900 (JST)", day name and seconds optional, obsolete zone
// names too) read by hand: Qt's parser refuses comments and several forms mail programs write.
qint64 mailStamp(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(?:[A-Za-z]{3},?\s*)?(\d{1,2})\s+([A-Za-z]{3})[a-z]*\s+(\d{2,4})\s+(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([+-]\d{4}|[A-Za-z]{1,5})?)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return kNoStamp;
    int month = -1;
    const QString mon = m.captured(2).toLower();
    for (int i = 0; i < 12; ++i)
        if (mon == QLatin1String(kMonths[i])) month = i + 1;
    if (month < 0) return kNoStamp;
    int year = m.captured(3).toInt();
    if (m.captured(3).size() == 2) year += year < 50 ? 2000 : 1900;
    const QDate d(year, month, m.captured(1).toInt());
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    if (!d.isValid() || !t.isValid()) return kNoStamp;
    int offsetMinutes = 0;
    const QString zone = m.captured(7);
    if (!zone.isEmpty() && (zone[0] == u'+' || zone[0] == u'-')) {
        const int hhmm = zone.mid(1).toInt();
        offsetMinutes = (hhmm / 100) * 60 + hhmm % 100;
        if (zone[0] == u'-') offsetMinutes = -offsetMinutes;
    } else if (!zone.isEmpty()) {
        const QString z = zone.toUpper();
        if (z == QLatin1String("JST")) offsetMinutes = 9 * 60;
        else if (z == QLatin1String("EST")) offsetMinutes = -5 * 60;
        else if (z == QLatin1String("EDT")) offsetMinutes = -4 * 60;
        else if (z == QLatin1String("CST")) offsetMinutes = -6 * 60;
        else if (z == QLatin1String("CDT")) offsetMinutes = -5 * 60;
        else if (z == QLatin1String("MST")) offsetMinutes = -7 * 60;
        else if (z == QLatin1String("MDT")) offsetMinutes = -6 * 60;
        else if (z == QLatin1String("PST")) offsetMinutes = -8 * 60;
        else if (z == QLatin1String("PDT")) offsetMinutes = -7 * 60;
    }
    return QDateTime(d, t, Qt::UTC).toMSecsSinceEpoch() - qint64(offsetMinutes) * 60000;
}

// The clock text a send stores: "yyyy/MM/dd H:mm:ss", local time.
qint64 clockStamp(const QString& text) {
    static const QRegularExpression re(QStringLiteral(R"(^\s*(\d{4})/(\d{1,2})/(\d{1,2})\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return kNoStamp;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    if (!d.isValid() || !t.isValid()) return kNoStamp;
    return QDateTime(d, t).toMSecsSinceEpoch();
}

}  // namespace

qint64 dateStamp(const QString& date) {
    const qint64 clock = clockStamp(date);
    return clock != kNoStamp ? clock : mailStamp(date);
}

}  // namespace search
