#include "maillib/Iso2022Jp.h"

#include "maillib/Charset.h"

#include "store/Cp932.h"

#include <QHash>

namespace maillib::Iso2022Jp {

namespace {

const char kToJis[] = "\x1b$B";
const char kToAscii[] = "\x1b(B";

inline bool isSjisTrail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Code page 932 encodes the IBM extension kanji with lead bytes 0xFA-0xFC, which lie outside the
// 94 JIS rows; the same characters also sit at the NEC-selected codes 0xED40-0xEEFC, which fit.
const QHash<char16_t, quint16>& necSelectedByChar() {
    static const QHash<char16_t, quint16> table = [] {
        QHash<char16_t, quint16> t;
        for (int lead = 0xED; lead <= 0xEE; ++lead) {
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (trail == 0x7F) continue;
                const char pair[2] = {char(lead), char(trail)};
                const QString s = store::Cp932::decode(pair, 2);
                if (s.size() == 1 && s[0] != QChar(0xFFFD)) t.insert(s[0].unicode(), quint16(lead << 8 | trail));
            }
        }
        return t;
    }();
    return table;
}

// Shift_JIS double-byte code to its JIS row and cell bytes (both 0x21-0x7E).
void sjisToJis(unsigned char s1, unsigned char s2, char out[2]) {
    int row = (s1 - (s1 <= 0x9F ? 0x70 : 0xB0)) << 1;
    if (s2 < 0x9F) {
        out[0] = char(row - 1);
        out[1] = char(s2 - (s2 >= 0x80 ? 0x20 : 0x1F));
    } else {
        out[0] = char(row);
        out[1] = char(s2 - 0x7E);
    }
}

}  // namespace

std::optional<QByteArray> encode(const QString& text) {
    const QByteArray sjis = store::Cp932::encode(text);
    // The codec substitutes or maps look-alikes; only an exact round trip may go out as JIS.
    if (store::Cp932::decode(sjis) != text) return std::nullopt;

    QByteArray out;
    out.reserve(sjis.size() * 2);
    bool inJis = false;
    for (qsizetype i = 0; i < sjis.size(); ++i) {
        const auto b = static_cast<unsigned char>(sjis[i]);
        if (b < 0x80) {
            if (b == 0x1B || b == 0x0E || b == 0x0F) return std::nullopt;
            if (inJis) {
                out.append(kToAscii);
                inJis = false;
            }
            out.append(char(b));
            continue;
        }
        if (!store::Cp932::isLeadByte(b) || i + 1 >= sjis.size())
            return std::nullopt;  // half-width katakana and strays
        unsigned char s1 = b;
        unsigned char s2 = static_cast<unsigned char>(sjis[++i]);
        if (!isSjisTrail(s2)) return std::nullopt;
        if (s1 >= 0xFA) {
            const QString ch = store::Cp932::decode(sjis.constData() + i - 1, 2);
            const auto it =
                ch.size() == 1 ? necSelectedByChar().constFind(ch[0].unicode()) : necSelectedByChar().constEnd();
            if (it == necSelectedByChar().constEnd()) return std::nullopt;
            s1 = static_cast<unsigned char>(it.value() >> 8);
            s2 = static_cast<unsigned char>(it.value() & 0xFF);
        } else if (s1 >= 0xF0) {
            return std::nullopt;  // user-defined area: no JIS row
        }
        if (!inJis) {
            out.append(kToJis);
            inJis = true;
        }
        char jis[2];
        sjisToJis(s1, s2, jis);
        out.append(jis, 2);
    }
    if (inJis) out.append(kToAscii);
    return out;
}

// One decoder for received and sent mail alike.
QString decode(const QByteArray& jis) { return charset::fromIso2022Jp(jis); }

}  // namespace maillib::Iso2022Jp
