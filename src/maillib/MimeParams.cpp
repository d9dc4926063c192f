/*
 * Pulls one named parameter out of a raw Content-Type or Content-Disposition value and returns it
 * as text. parse() splits the value into lower-case name and value pairs after skipping the type
 * itself, and value() then looks for the name in three forms in turn. First it tries an RFC 2231
 * extended "name*", then numbered continuations "name*0", "name*1", …, then the bare name.
 */
#include "maillib/MimeParams.h"

#include "maillib/Charset.h"
#include "maillib/Rfc2047.h"

#include <cctype>
#include <map>
#include <vector>

namespace maillib::mimeparams {
namespace {

struct Param {
    QByteArray name;  // lower case, with any "*N" / "*" suffix
    QByteArray value;
};

bool isParamSpace(char c) { return c == ' ' || c == '\t'; }
bool isParamCp932Lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool isParamCp932Trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// A quoted string starting after its opening quote. Raw Shift_JIS names often carry 0x5C as the
// second byte of a character (e.g. "表"), which must not be read as an escape.
QByteArray readQuoted(const QByteArray& v, qsizetype& i) {
    QByteArray out;
    bool afterLead = false;
    while (i < v.size()) {
        unsigned char c = static_cast<unsigned char>(v[i]);
        // A CP932 trail byte right after a lead byte is kept as it is, so a 0x5C second byte is
        // never taken as an escape.
        if (afterLead && isParamCp932Trail(c)) {
            out.append(char(c));
            afterLead = false;
            ++i;
            continue;
        }
        afterLead = false;
        if (c == '"') {
            ++i;
            break;
        }
        // A backslash that is the last byte falls through and is kept as itself; a string with no
        // closing quote runs to the end.
        if (c == '\\' && i + 1 < v.size()) {
            out.append(v[i + 1]);
            i += 2;
            continue;
        }
        afterLead = isParamCp932Lead(c);
        out.append(char(c));
        ++i;
    }
    return out;
}

std::vector<Param> parse(const QByteArray& raw) {
    QByteArray v = raw;
    v.replace("\r", "").replace("\n", "");
    std::vector<Param> params;
    qsizetype i = 0;
    bool quoted = false;
    // Quotes are toggled here so that a ';' inside a quoted type cannot end the skip early.
    for (; i < v.size(); ++i) {  // skip the type or disposition itself
        if (v[i] == '"')
            quoted = !quoted;
        else if (v[i] == ';' && !quoted)
            break;
    }
    while (i < v.size()) {
        while (i < v.size() && (isParamSpace(v[i]) || v[i] == ';')) ++i;
        qsizetype nameStart = i;
        while (i < v.size() && v[i] != '=' && v[i] != ';') ++i;
        QByteArray name = v.mid(nameStart, i - nameStart).trimmed().toLower();
        // A name with no '=' is dropped, and the next pass of the loop skips its ';'.
        if (i >= v.size() || v[i] == ';') continue;
        ++i;  // "="
        while (i < v.size() && isParamSpace(v[i])) ++i;
        QByteArray value;
        if (i < v.size() && v[i] == '"') {
            ++i;
            value = readQuoted(v, i);
            while (i < v.size() && v[i] != ';')  // anything after the closing quote is noise
                ++i;
        } else {
            qsizetype start = i;
            while (i < v.size() && v[i] != ';') ++i;
            value = v.mid(start, i - start).trimmed();
        }
        if (!name.isEmpty()) params.push_back({name, value});
    }
    return params;
}

QByteArray percentDecode(const QByteArray& s) {
    QByteArray out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Needs two hex digits after '%', so "%E3%81" gives two bytes and a lone "%4" is copied
        // unchanged.
        if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.append(char(s.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 2;
            continue;
        }
        out.append(s[i]);
    }
    return out;
}

// "charset'language'octets" of an RFC 2231 extended value.
void splitExtended(const QByteArray& v, QByteArray& charset, QByteArray& octets) {
    qsizetype q1 = v.indexOf('\'');
    qsizetype q2 = q1 < 0 ? -1 : v.indexOf('\'', q1 + 1);
    // Without two quotes the whole value is taken as octets and the charset stays empty, so it is
    // guessed.
    if (q2 < 0) {
        octets = v;
        return;
    }
    charset = v.left(q1);
    octets = v.mid(q2 + 1);
}

}  // namespace

QString value(const QByteArray& rawHeaderValue, const QByteArray& name) {
    const std::vector<Param> params = parse(rawHeaderValue);
    const QByteArray lname = name.toLower();

    for (const Param& p : params) {
        // A single extended "name*" wins over continuations and the bare name.
        if (p.name == lname + "*") {
            QByteArray cs, octets;
            splitExtended(p.value, cs, octets);
            return charset::decode(percentDecode(octets), cs);
        }
    }

    std::map<int, const Param*> segments;  // RFC 2231 continuations name*0, name*1*, ...
    for (const Param& p : params) {
        if (!p.name.startsWith(lname + "*")) continue;
        QByteArray rest = p.name.mid(lname.size() + 1);
        if (rest.endsWith('*')) rest.chop(1);
        bool ok = false;
        int k = rest.toInt(&ok);
        // Indexes outside 0..999 are ignored, and for a repeated index the first one kept wins.
        if (ok && k >= 0 && k < 1000 && !segments.count(k)) segments[k] = &p;
    }
    if (segments.count(0)) {
        QByteArray cs, bytes;
        // Joining stops at the first gap, so with only name*0 and name*2 present, name*2 is never
        // read.
        for (int k = 0; segments.count(k); ++k) {
            const Param& p = *segments[k];
            if (p.name.endsWith('*')) {
                QByteArray octets = p.value;
                // Only segment 0 carries "charset'language'". For example, name*0*=UTF-8''%E3%81
                // and name*1*=%82 decode to the bytes E3 81 82 as UTF-8.
                if (k == 0) splitExtended(p.value, cs, octets);
                bytes += percentDecode(octets);
            } else {
                bytes += p.value;
            }
        }
        return charset::decode(bytes, cs);
    }

    for (const Param& p : params) {
        if (p.name == lname) {
            // A bare value holding "=?" is read as RFC 2047 encoded words; any other value has its
            // charset guessed.
            if (p.value.contains("=?")) return rfc2047::decode(p.value);
            return charset::guess(p.value);
        }
    }
    // An empty string means the parameter is absent in all three forms.
    return {};
}

}  // namespace maillib::mimeparams
