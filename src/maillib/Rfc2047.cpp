#include "maillib/Rfc2047.h"

#include "maillib/Charset.h"

#include <vector>

namespace maillib::rfc2047 {
namespace {

struct Piece {
    bool encoded = false;
    QByteArray charset;  // lower case, without an RFC 2231 language suffix
    QByteArray bytes;    // decoded octets of a word, or the raw text between words
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

QByteArray decodeQ(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') {
            out.append(' ');
        } else if (c == '=' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.append(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.append(c);  // a stray "=" stays visible
        }
    }
    return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Tries to read "=?charset?X?text?=" at `at`; returns its length, or 0 when it is not an encoded word.
// Neither charset nor text may hold white space or "?", so each scan stops at the first of them: no
// byte is looked at by more than a few attempts, and a value full of words that never close costs
// time in proportion to its length.
qsizetype readWord(const QByteArray& v, qsizetype at, Piece& word) {
    const qsizetype n = v.size();
    if (at + 1 >= n || v[at] != '=' || v[at + 1] != '?') return 0;
    qsizetype q1 = at + 2;
    while (q1 < n && q1 - at <= 80 && v[q1] != '?' && !isSpace(v[q1])) ++q1;
    if (q1 >= n || v[q1] != '?' || q1 == at + 2 || q1 - at > 80 || q1 + 2 >= n || v[q1 + 2] != '?') return 0;
    const char enc = v[q1 + 1];
    if (enc != 'B' && enc != 'b' && enc != 'Q' && enc != 'q') return 0;
    qsizetype end = q1 + 3;
    while (end < n && v[end] != '?' && !isSpace(v[end])) ++end;
    if (end + 1 >= n || v[end] != '?' || v[end + 1] != '=') return 0;
    QByteArray charset = v.mid(at + 2, q1 - at - 2);
    const QByteArray text = v.mid(q1 + 3, end - q1 - 3);
    if (qsizetype star = charset.indexOf('*'); star >= 0) charset.truncate(star);
    word.encoded = true;
    word.charset = charset.toLower();
    word.bytes = (enc == 'B' || enc == 'b') ? QByteArray::fromBase64(text) : decodeQ(text);
    return end + 2 - at;
}

// Splits the unfolded value into encoded words and the raw text between them. Inside a raw
// ISO-2022-JP double-byte run "=?" is two halves of kanji, not the start of a word.
std::vector<Piece> split(const QByteArray& v) {
    std::vector<Piece> pieces;
    QByteArray raw;
    bool inJisDoubleByte = false;
    for (qsizetype i = 0; i < v.size();) {
        if (v[i] == '\x1B' && i + 1 < v.size()) {
            inJisDoubleByte = v[i + 1] == '$';
        } else if (!inJisDoubleByte && v[i] == '=') {
            Piece word;
            if (qsizetype len = readWord(v, i, word)) {
                if (!raw.isEmpty()) pieces.push_back({false, {}, raw});
                raw.clear();
                pieces.push_back(std::move(word));
                i += len;
                continue;
            }
        }
        raw.append(v[i]);
        ++i;
    }
    if (!raw.isEmpty()) pieces.push_back({false, {}, raw});
    return pieces;
}

bool onlySpace(const QByteArray& b) {
    for (char c : b)
        if (!isSpace(c)) return false;
    return true;
}

}  // namespace

QString decode(const QByteArray& value) {
    QByteArray unfolded = value;
    unfolded.replace("\r", "").replace("\n", "");
    std::vector<Piece> pieces = split(unfolded);

    // Whitespace between two encoded words is not part of the text.
    std::vector<Piece> kept;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const bool between = i > 0 && i + 1 < pieces.size() && pieces[i - 1].encoded && pieces[i + 1].encoded;
        if (!pieces[i].encoded && between && onlySpace(pieces[i].bytes)) continue;
        kept.push_back(std::move(pieces[i]));
    }

    QString text;
    for (size_t i = 0; i < kept.size();) {
        if (!kept[i].encoded) {
            text += charset::guess(kept[i].bytes);
            ++i;
            continue;
        }
        // Join the octets of adjacent words in one charset: a character may straddle two words.
        QByteArray bytes = kept[i].bytes;
        size_t j = i + 1;
        while (j < kept.size() && kept[j].encoded && kept[j].charset == kept[i].charset) bytes += kept[j++].bytes;
        text += charset::decode(bytes, kept[i].charset);
        i = j;
    }
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QChar('\r'), QChar(' ')).replace(QChar('\n'), QChar(' '));
    return charset::withoutNul(text).trimmed();
}

}  // namespace maillib::rfc2047
