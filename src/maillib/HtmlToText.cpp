/*
 * Turns HTML into plain text in one left-to-right scan that copies text, drops tags, comments and
 * the contents of script, style, head and title elements, and decodes entities. Block tags become
 * newlines and td/th cells become spaces. A second pass trims every line and drops surplus blank
 * lines. Outside pre, whitespace runs collapse to one space; inside pre they are kept and only CR
 * is dropped. The pre flag is set by the tag alone, so nested pre elements are not counted.
 */
#include "maillib/HtmlToText.h"

#include <QHash>
#include <QStringList>

namespace maillib {
namespace {

// Built once on the first call and shared by every later call; a name missing here makes
// readEntity return 0, so the "&" stays as text.
const QHash<QString, char32_t>& namedEntities() {
    static const QHash<QString, char32_t> map = {
        {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},    {"apos", '\''},
        {"nbsp", ' '},     {"copy", 0xA9},    {"reg", 0xAE},     {"yen", 0xA5},    {"hellip", 0x2026},
        {"mdash", 0x2014}, {"ndash", 0x2013}, {"laquo", 0xAB},   {"raquo", 0xBB},  {"middot", 0x30FB},
        {"times", 0xD7},   {"divide", 0xF7},  {"trade", 0x2122}, {"bull", 0x2022}, {"lsquo", 0x2018},
        {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"deg", 0xB0},    {"plusmn", 0xB1},
    };
    return map;
}

bool isBlockTag(const QString& tag) {
    static const QStringList blocks = {
        "br", "p",          "div", "tr", "li", "h1", "h2",      "h3",      "h4",      "h5",     "h6",     "table", "ul",
        "ol", "blockquote", "pre", "hr", "dt", "dd", "address", "section", "article", "header", "footer", "center"};
    // The caller lowercases tag names, so "<BR>" matches too.
    return blocks.contains(tag);
}

// Reads "&...;" at i; appends the character and returns the length read, or 0 when it is no entity.
qsizetype readEntity(const QString& s, qsizetype i, QString& out) {
    // Entities are short: look no further than a dozen characters for the ";".
    qsizetype semi = QStringView(s).mid(i + 1, 12).indexOf(QChar(';'));
    // No ";" within the next 12 characters means the "&" is plain text, as in "AT&T".
    if (semi < 0) return 0;
    // Turns semi into an index into s: "&amp;" at i=0 finds ";" at view index 3, so semi is 4,
    // name is "amp" and 5 is returned.
    semi += i + 1;
    QString name = s.mid(i + 1, semi - i - 1);
    char32_t cp = 0;
    if (name.startsWith(QChar('#'))) {
        bool ok = false;
        uint v = (name.size() > 1 && (name[1] == 'x' || name[1] == 'X')) ? name.mid(2).toUInt(&ok, 16)
                                                                         : name.mid(1).toUInt(&ok, 10);
        // toUInt fails on a bare "#" or on stray letters, so "&#;" or "&#12a;" is left as text.
        if (!ok) return 0;
        // Zero, surrogates and values beyond Unicode become U+FFFD. A numeric no-break space
        // becomes a plain space, as named "nbsp" does.
        cp = (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) ? 0xFFFD : (v == 0xA0 ? ' ' : v);
    } else {
        auto it = namedEntities().find(name);
        if (it == namedEntities().end()) return 0;
        cp = *it;
    }
    out += QString::fromUcs4(&cp, 1);
    return semi - i + 1;
}

}  // namespace

QString htmlToText(const QString& html) {
    QString out;
    out.reserve(html.size());
    bool inPre = false;
    const qsizetype n = html.size();
    for (qsizetype i = 0; i < n;) {
        QChar c = html[i];
        if (c == '<') {
            // An unterminated comment swallows the rest of the input.
            if (html.mid(i, 4) == QLatin1String("<!--")) {
                qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
                i = end < 0 ? n : end + 3;
                continue;
            }
            qsizetype j = i + 1;
            bool closing = j < n && html[j] == '/';
            if (closing) ++j;
            qsizetype nameStart = j;
            while (j < n && (html[j].isLetterOrNumber())) ++j;
            QString tag = html.mid(nameStart, j - nameStart).toLower();
            // A "<" followed by anything other than a letter, digit, "!" or "?" is text, as in "a
            // < b". Declarations such as "<!DOCTYPE" have an empty tag and are skipped whole.
            if (tag.isEmpty() && !(j < n && (html[j] == '!' || html[j] == '?'))) {
                out += c;  // a lone "<" in text
                ++i;
                continue;
            }
            // The tag ends at the first ">" outside quoted attribute values.
            QChar quote;
            // Tracking the open quote makes "<a title='x>y'>" end at its last ">".
            while (j < n && (quote != QChar() || html[j] != '>')) {
                if (quote == QChar() && (html[j] == '"' || html[j] == '\''))
                    quote = html[j];
                else if (quote != QChar() && html[j] == quote)
                    quote = QChar();
                ++j;
            }
            i = j < n ? j + 1 : n;
            if (!closing && (tag == "script" || tag == "style" || tag == "head" || tag == "title")) {
                // The skipped contents run to the next "</" plus the tag name, matched
                // case-insensitively. Without one, everything after is dropped.
                qsizetype end = html.indexOf(QLatin1String("</") + tag, i, Qt::CaseInsensitive);
                if (end < 0) {
                    i = n;
                } else {
                    qsizetype gt = html.indexOf(QChar('>'), end);
                    i = gt < 0 ? n : gt + 1;
                }
                continue;
            }
            if (tag == "pre") inPre = !closing;
            if (isBlockTag(tag))
                out += QChar('\n');
            else if (tag == "td" || tag == "th")
                out += QChar(' ');
            continue;
        }
        if (c == '&') {
            if (qsizetype len = readEntity(html, i, out)) {
                i += len;
                continue;
            }
        }
        if (!inPre && (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f')) {
            // Never emits a leading space, and never a space right after a newline or another
            // space.
            if (!out.isEmpty() && !out.endsWith(QChar(' ')) && !out.endsWith(QChar('\n'))) out += QChar(' ');
            ++i;
            continue;
        }
        if (inPre && c == '\r') {
            ++i;
            continue;
        }
        out += c;
        ++i;
    }

    // Trim each line and keep at most one empty line in a row.
    QStringList lines;
    for (const QString& line : out.split(QChar('\n'))) {
        QString t = line.trimmed();
        // Blank lines at the start are dropped and runs of them shrink to one: "a\n\n\nb" gives
        // "a", "", "b".
        if (t.isEmpty() && (lines.isEmpty() || lines.last().isEmpty())) continue;
        lines << t;
    }
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines.join(QLatin1String("\r\n"));
}

}  // namespace maillib
