/*
 * Tests the outgoing-mail builder and the ISO-2022-JP codec by reading the built bytes back the
 * way a receiving program would. Parsed wraps GMime's parser, raw gives a header unfolded, and
 * parts lists the top-level parts. transferDecoded, decodeCharset and decodeWords undo the
 * transfer encoding, the charset and RFC 2047 words, using the project's own JIS decoder. fixed
 * supplies a set date and Message-ID so header bytes can be compared exactly. The tests cover
 * charset choice, folding of long subjects, line ends, attachment names in both headers, and
 * inputs that build must refuse with an error and no bytes.
 */
#include "maillib/MessageBuilder.h"
#include "maillib/Iso2022Jp.h"
#include "support/DecodeMail.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

// GLib's headers name a field "signals", which Qt defines as a keyword.
#undef signals
#include <gmime/gmime.h>

#include <gtest/gtest.h>

using maillib::MessageBuilder;
using maillib::OutgoingMail;
namespace Iso2022Jp = maillib::Iso2022Jp;

namespace {

// These characters encode to ISO-2022-JP only through extension codes; the charset test uses them
// to show that a mail holding them still goes out as JIS.
const QString kWindowsOnly = QStringLiteral("①㈱髙～");  // NEC row 13, IBM extension, CP932 tilde

// Short conversion for gtest failure messages.
std::string s(const QString& t) { return t.toStdString(); }

// A minimal valid mail (one sender, one recipient, an ASCII subject and a one-line body) that the
// tests change one field at a time.
OutgoingMail basicMail() {
    OutgoingMail m;
    m.from = QStringLiteral("taro@example.jp");
    m.to = QStringLiteral("hanako@example.jp");
    m.subject = QStringLiteral("Hello");
    m.body = QStringLiteral("body\n");
    return m;
}

MessageBuilder::Overrides fixed() {
    MessageBuilder::Overrides o;
    // The zone offset is 9 * 3600 = 32400 seconds, which the Date header writes as +0900.
    o.date = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7), QTimeZone(9 * 3600));
    // A set id, so the Message-ID header and Built::messageId can be compared exactly.
    o.messageId = QStringLiteral("fixed.1@example.jp");
    return o;
}

// Parsed back with GMime, the way a receiving program would see the bytes.
struct Parsed {
    GMimeMessage* message = nullptr;
    // g_mime_init runs in every constructor, so any test can parse without further setup.
    explicit Parsed(const QByteArray& bytes) {
        g_mime_init();
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
        GMimeParser* parser = g_mime_parser_new_with_stream(stream);
        // The parser and stream are released once the message is built; message stays null when
        // parsing fails, and tests check for that before use.
        message = g_mime_parser_construct_message(parser, nullptr);
        g_object_unref(parser);
        g_object_unref(stream);
    }
    ~Parsed() {
        if (message) g_object_unref(message);
    }
    // The header as it stands in the bytes, unfolded.
    QByteArray raw(const char* name, GMimeObject* object = nullptr) const {
        // With no object given, the header is read from the message itself; with a part, from that
        // part.
        GMimeHeaderList* list = g_mime_object_get_header_list(object ? object : GMIME_OBJECT(message));
        GMimeHeader* h = g_mime_header_list_get_header(list, name);
        if (!h) return {};
        QByteArray v(g_mime_header_get_raw_value(h));
        // Removing CR and LF unfolds the header but keeps the leading space of each continuation
        // line, so folded encoded words come back separated by single spaces, which the
        // long-subject test splits on.
        return v.replace("\r", "").replace("\n", "").trimmed();
    }
    // Goes one level deep only: a multipart top gives its direct children in order, and a
    // single-part message gives a list holding that one part.
    QList<GMimeObject*> parts() const {
        QList<GMimeObject*> out;
        GMimeObject* top = g_mime_message_get_mime_part(message);
        if (GMIME_IS_MULTIPART(top)) {
            for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(top)); ++i)
                out << g_mime_multipart_get_part(GMIME_MULTIPART(top), i);
        } else {
            out << top;
        }
        return out;
    }
};

// Content with the transfer encoding undone, still in its charset.
QByteArray transferDecoded(GMimeObject* part) {
    // Writing the data wrapper to a stream undoes base64 or any other transfer encoding but leaves
    // the bytes in their charset.
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, out);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    // The bytes are copied out before the memory stream that holds them is released.
    QByteArray result(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    g_object_unref(out);
    return result;
}

QString decodeCharset(const QByteArray& bytes, const QByteArray& charset) {
    // JIS goes through the project's decoder; any other charset must be UTF-8, or the expectation
    // fails here.
    if (charset.compare("ISO-2022-JP", Qt::CaseInsensitive) == 0) return Iso2022Jp::decode(bytes);
    EXPECT_EQ(charset.toUpper(), "UTF-8");
    return QString::fromUtf8(bytes);
}

// RFC 2047 words decoded with our own JIS path (GMime's iconv loses the Windows characters).
QString decodeWords(const QByteArray& raw) {
    // Captures the charset and base64 payload of B-encoded words only; Q-encoded words are left as
    // plain text.
    static const QRegularExpression word(QStringLiteral(R"(=\?([^?]+)\?[Bb]\?([^?]*)\?=)"));
    QString out;
    qsizetype pos = 0;
    bool previousWasWord = false;
    auto it = word.globalMatch(QString::fromLatin1(raw));
    while (it.hasNext()) {
        const auto m = it.next();
        const QString between = QString::fromLatin1(raw.mid(pos, m.capturedStart() - pos));
        // Whitespace between two adjacent encoded words is dropped, as RFC 2047 requires, so two
        // words separated by a space decode to their texts joined directly. Whitespace before the
        // first word or between a word and plain text is kept.
        if (!(previousWasWord && between.trimmed().isEmpty())) out += between;
        out += decodeCharset(QByteArray::fromBase64(m.captured(2).toLatin1()), m.captured(1).toLatin1());
        pos = m.capturedEnd();
        previousWasWord = true;
    }
    // Text after the last word is appended unchanged.
    out += QString::fromLatin1(raw.mid(pos));
    return out;
}

QByteArray charsetOf(GMimeObject* part) { return g_mime_object_get_content_type_parameter(part, "charset"); }

QString bodyText(const Parsed& p) {
    // The first part is the text part, both in a plain mail and in a multipart mail with
    // attachments.
    GMimeObject* text = p.parts().first();
    return decodeCharset(transferDecoded(text), charsetOf(text));
}

bool isPrintableAsciiName(const QString& name) {
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
    return true;
}

// Every line ends in CR LF and fits SMTP's 998-octet limit.
void expectWireLines(const QByteArray& bytes) {
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    // Splitting on LF leaves an empty last element after the final CR LF, which the i + 1 bound
    // skips.
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].endsWith('\r')) << "line " << i << " ends in a bare LF";
        // chopped(1) drops the line's own CR, so any CR left inside the line is a bare one.
        EXPECT_FALSE(lines[i].chopped(1).contains('\r')) << "line " << i << " holds a bare CR";
        // The limit counts octets before the line end, hence the size minus the CR.
        EXPECT_LE(lines[i].size() - 1, 998) << "line " << i;
    }
}

}  // namespace

// Each case is checked both ways: encode must give exactly the JIS bytes, and decode must give the
// original text back.
TEST(Iso2022Jp, EncodesWindowsCharactersAsWindowsDoesAndDecodesThemBack) {
    struct Case {
        QString text;
        QByteArray jis;
    } cases[] = {
        {QStringLiteral("abc"), "abc"},
        {QStringLiteral("あ"), "\x1b$B$\"\x1b(B"},
        {QStringLiteral("①"), "\x1b$B-!\x1b(B"},  // NEC row 13
        {QStringLiteral("㈱"), "\x1b$B-j\x1b(B"},
        {QStringLiteral("Ⅰ"), "\x1b$B-5\x1b(B"},
        {QStringLiteral("髙"), "\x1b$B|b\x1b(B"},  // IBM extension, sent at its NEC-selected code
        {QStringLiteral("ⅰ"), "\x1b$B|q\x1b(B"},
        {QStringLiteral("～"), "\x1b$B!A\x1b(B"},                           // U+FF5E, the tilde code page 932 writes
        {QStringLiteral("日本\n語"), "\x1b$BF|K\\\x1b(B\n\x1b$B8l\x1b(B"},  // each line ends in ASCII
        {QStringLiteral("a①b"), "a\x1b$B-!\x1b(Bb"},
    };
    // encode returns an optional, and has_value is asserted before it is dereferenced.
    for (const auto& c : cases) {
        const auto encoded = Iso2022Jp::encode(c.text);
        ASSERT_TRUE(encoded.has_value()) << s(c.text);
        EXPECT_EQ(*encoded, c.jis) << s(c.text);
        EXPECT_EQ(Iso2022Jp::decode(*encoded), c.text) << s(c.text);
    }
}

// For text it cannot carry exactly, encode returns no value rather than a lossy result.
TEST(Iso2022Jp, RefusesWhatJisCannotCarry) {
    const QString cases[] = {
        QStringLiteral("ｶﾀｶﾅ"),  // half-width katakana has no place in ISO-2022-JP proper
        QStringLiteral("😀"),
        QStringLiteral("〜"),  // U+301C would come back as U+FF5E: not an exact round trip
        QStringLiteral("한글"),
        QStringLiteral("a\x1b"
                       "b"),     // would corrupt the shift state
        QString(QChar(0xE000)),  // user-defined area
    };
    for (const QString& c : cases) EXPECT_FALSE(Iso2022Jp::encode(c).has_value()) << s(c);
}

// decode accepts more than encode writes: older two-byte and Roman designations, single-byte
// katakana by escape or by SO/SI, and a line end that closes a two-byte run without an escape.
TEST(Iso2022Jp, DecodesOtherEscapesAndHalfWidthKatakana) {
    struct Case {
        QByteArray jis;
        QString text;
    } cases[] = {
        {"\x1b$@$\"\x1b(J!", QStringLiteral("あ!")},   // JIS C 6226 and JIS-Roman designations
        {"\x1b(I6@6E\x1b(B", QStringLiteral("ｶﾀｶﾅ")},  // ESC ( I
        {"a\x0e"
         "6\x0f"
         "b",
         QStringLiteral("aｶb")},                        // SO/SI
        {"\x1b$B$\"\r\nx", QStringLiteral("あ\r\nx")},  // a line end leaves the double-byte run
    };
    for (const auto& c : cases) EXPECT_EQ(Iso2022Jp::decode(c.jis), c.text) << c.jis.toStdString();
}

// Checks the envelope taken from the header fields and the exact header lines under fixed
// overrides, then checks that two builds without overrides differ.
TEST(MessageBuilder, WritesTheHeadersAndEnvelope) {
    OutgoingMail m = basicMail();
    m.from = QStringLiteral("山田 太郎 <taro@example.jp>");
    // The list mixes a bare address, a quoted display name holding a comma, a space before a
    // comma, a non-ASCII name and a trailing comma. The comma inside the quotes must not split the
    // list, and the empty last entry must add nothing.
    m.to = QStringLiteral(R"(hanako@example.jp, "Doe, John" <john@example.org> , 鈴木 <suzuki@example.jp>,)");
    const MessageBuilder::Built b = MessageBuilder::build(m, fixed());
    ASSERT_TRUE(b.error.isEmpty()) << s(b.error);
    EXPECT_EQ(b.sender, QStringLiteral("taro@example.jp"));
    // Recipients are the bare addresses only, three of them, in the order written.
    EXPECT_EQ(b.recipients, QStringList({"hanako@example.jp", "john@example.org", "suzuki@example.jp"}));
    EXPECT_EQ(b.messageId, QStringLiteral("fixed.1@example.jp"));
    expectWireLines(b.bytes);

    Parsed p(b.bytes);
    ASSERT_NE(p.message, nullptr);
    EXPECT_EQ(p.raw("Date"), "Sun, 1 Mar 2026 09:05:07 +0900");
    EXPECT_EQ(p.raw("Message-ID"), "<fixed.1@example.jp>");
    EXPECT_EQ(p.raw("MIME-Version"), "1.0");
    EXPECT_EQ(p.raw("Subject"), "Hello");
    // decodeWords rejoins the encoded name words, so the header can be compared with the input.
    EXPECT_EQ(decodeWords(p.raw("From")), QStringLiteral("山田 太郎 <taro@example.jp>"));
    // The rewritten To header drops the space before the comma and drops the trailing comma.
    EXPECT_EQ(decodeWords(p.raw("To")),
              QStringLiteral(R"(hanako@example.jp, "Doe, John" <john@example.org>, 鈴木 <suzuki@example.jp>)"));
    // GMime sees the same three mailboxes.
    InternetAddressList* to = g_mime_message_get_to(p.message);
    ASSERT_EQ(internet_address_list_length(to), 3);
    // Index 1 is the second mailbox, the one whose display name held a comma.
    EXPECT_STREQ(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(internet_address_list_get_address(to, 1))),
                 "john@example.org");

    // Without overrides: the current date and a fresh id on the sender's domain.
    const MessageBuilder::Built a1 = MessageBuilder::build(basicMail());
    const MessageBuilder::Built a2 = MessageBuilder::build(basicMail());
    // The id's domain comes from the sender's address, example.jp here.
    EXPECT_TRUE(a1.messageId.endsWith(QStringLiteral("@example.jp"))) << s(a1.messageId);
    EXPECT_NE(a1.messageId, a2.messageId);
    // The header must carry the same id in angle brackets, ended by CR LF.
    EXPECT_TRUE(a1.bytes.contains("Message-ID: <" + a1.messageId.toLatin1() + ">\r\n"));
}

// ISO-2022-JP is chosen only when both subject and body encode to it. A single field that cannot
// forces UTF-8 for the whole mail, and in either case the text must decode back unchanged.
TEST(MessageBuilder, ChoosesIsoJisWhenEverythingFitsElseUtf8AndRoundTrips) {
    struct Case {
        QString subject, body;
        QByteArray charset;
    } cases[] = {
        {QStringLiteral("件名") + kWindowsOnly, QStringLiteral("本文 ") + kWindowsOnly + QStringLiteral("\n二行目\n"),
         "ISO-2022-JP"},
        {QStringLiteral("plain"), QStringLiteral("ascii only\n"), "ISO-2022-JP"},
        {QStringLiteral("ｶﾀｶﾅ件名"), QStringLiteral("本文①\n"), "UTF-8"},    // subject alone forces UTF-8
        {QStringLiteral("件名①"), QStringLiteral("emoji 😀 ㈱\n"), "UTF-8"},  // body alone forces UTF-8
        {QStringLiteral("波〜"), QStringLiteral("x\n"), "UTF-8"},            // U+301C kept exactly
        {QStringLiteral("esc"), QStringLiteral("a\x1b$Bb\n"), "UTF-8"},      // ESC in the text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(s(c.subject));
        OutgoingMail m = basicMail();
        m.subject = c.subject;
        m.body = c.body;
        const MessageBuilder::Built b = MessageBuilder::build(m, fixed());
        ASSERT_TRUE(b.error.isEmpty()) << s(b.error);
        expectWireLines(b.bytes);
        Parsed p(b.bytes);
        ASSERT_NE(p.message, nullptr);
        GMimeObject* text = p.parts().first();
        // Compared in upper case because charset names are case-insensitive.
        EXPECT_EQ(charsetOf(text).toUpper(), c.charset);
        EXPECT_EQ(decodeWords(p.raw("Subject")), c.subject);
        // The body comes back with CR LF line ends, which are turned back into LF before the
        // comparison.
        EXPECT_EQ(bodyText(p).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), c.body);
        if (c.charset == "ISO-2022-JP") {
            // 7-bit all through: Japanese readers expect JIS text unencoded.
            EXPECT_EQ(p.raw("Content-Transfer-Encoding", text), "7bit");
            // Any byte of 0x80 or more reads as a negative char where char is signed, and fails
            // this check.
            for (char ch : b.bytes) ASSERT_GE(ch, 0) << "8-bit byte in a JIS mail";
        }
    }
}

// A long non-ASCII subject must be split into several encoded words of at most 75 characters, each
// decodable alone; a long ASCII subject is folded instead.
TEST(MessageBuilder, LongSubjectsSplitIntoWholeCharacterWords) {
    struct Case {
        QString subject;
        QByteArray charset;
    } cases[] = {
        {QString(QStringLiteral("長い件名①㈱髙～ ")).repeated(12), "ISO-2022-JP"},
        {QString(QStringLiteral("😀絵文字と漢字")).repeated(15), "UTF-8"},
    };
    for (const auto& c : cases) {
        OutgoingMail m = basicMail();
        m.subject = c.subject;
        const MessageBuilder::Built b = MessageBuilder::build(m, fixed());
        ASSERT_TRUE(b.error.isEmpty());
        Parsed p(b.bytes);
        const QByteArray raw = p.raw("Subject");
        const QList<QByteArray> words = raw.split(' ');
        // More than three words shows that the subject really was split.
        EXPECT_GT(words.size(), 3);
        for (const QByteArray& w : words) {
            // 75 characters is the RFC 2047 limit for a single encoded word.
            EXPECT_LE(w.size(), 75) << w.toStdString();
            EXPECT_TRUE(w.startsWith("=?" + c.charset + "?B?")) << w.toStdString();
            // Each word decodes alone: no character or shift sequence is cut between words.
            const QString alone = decodeWords(w);
            EXPECT_FALSE(alone.contains(QChar(0xFFFD))) << w.toStdString();
            if (c.charset == "ISO-2022-JP") {  // the word ends in ASCII: its last escape returns there
                // "=?ISO-2022-JP?B?" is 16 characters and "?=" is 2, so mid(16, size - 18) is the
                // base64 payload alone.
                const QByteArray jis = QByteArray::fromBase64(w.mid(16, w.size() - 18));
                // The three bytes from the last escape must be the return-to-ASCII sequence, so no
                // word ends inside a two-byte run.
                EXPECT_EQ(jis.mid(jis.lastIndexOf('\x1b'), 3), "\x1b(B") << w.toStdString();
            }
        }
        // The words joined back together must give the whole subject.
        EXPECT_EQ(decodeWords(raw), c.subject);
        expectWireLines(b.bytes);
    }

    OutgoingMail ascii = basicMail();
    // 40 repetitions of five characters plus "end" make a 203-character ASCII subject.
    ascii.subject = QString(QStringLiteral("word ")).repeated(40) + QStringLiteral("end");
    const QByteArray bytes = MessageBuilder::build(ascii, fixed()).bytes;
    // raw() unfolds the header, so it must equal the subject exactly, with no encoded words in it.
    EXPECT_EQ(Parsed(bytes).raw("Subject"), ascii.subject.toLatin1());  // folded, not encoded
    const qsizetype start = bytes.indexOf("Subject:");
    // The first physical Subject line, from the header name to the first CR LF, must stay within
    // 78 characters.
    EXPECT_LE(bytes.indexOf("\r\n", start) - start, 78);
}

// Body line ends written as LF, CR LF or a lone CR must all become CR LF, and lines starting with
// dots must go out unchanged.
TEST(MessageBuilder, KeepsDotLinesAndMakesEveryLineEndCrLf) {
    OutgoingMail m = basicMail();
    // The lone CR in "mac\rend" must become a line break of its own.
    m.body = QStringLiteral(".\n..\n.start\r\nmac\rend of text. \n\nlast");
    const MessageBuilder::Built b = MessageBuilder::build(m, fixed());
    ASSERT_TRUE(b.error.isEmpty());
    expectWireLines(b.bytes);
    // No stuffing here: libcurl doubles leading dots on the wire and the server removes them.
    EXPECT_TRUE(b.bytes.contains("\r\n.\r\n..\r\n.start\r\nmac\r\nend of text. \r\n\r\nlast\r\n"))
        << b.bytes.toStdString();
}

// A JIS line longer than 998 octets forces base64 transfer encoding while the charset stays
// ISO-2022-JP.
TEST(MessageBuilder, LongJisLinesGoOutInBase64) {
    OutgoingMail m = basicMail();
    m.body = QString(QStringLiteral("あ")).repeated(600) + QStringLiteral("\nshort\n");  // 1200 JIS bytes on one line
    const MessageBuilder::Built b = MessageBuilder::build(m, fixed());
    ASSERT_TRUE(b.error.isEmpty());
    expectWireLines(b.bytes);
    Parsed p(b.bytes);
    GMimeObject* text = p.parts().first();
    EXPECT_EQ(charsetOf(text), "ISO-2022-JP");
    EXPECT_EQ(p.raw("Content-Transfer-Encoding", text), "base64");
    // Once decoded, the body equals the input with each LF turned into CR LF, so base64 keeps the
    // line ends of the built text.
    EXPECT_EQ(bodyText(p), QString(m.body).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
}

// Each file must go out as a base64 part whose filename GMime reads back exactly. Non-ASCII names
// must use RFC 2231 filename* and never encoded words in Content-Disposition.
TEST(MessageBuilder, AttachesFilesAsBase64WithRfc2231Names) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct File {
        QString name;
        QByteArray bytes;
    } files[] = {
        {QStringLiteral("見積書①.pdf"), QByteArray("%PDF-1.4\x00\x01\xff\r\n.\r\n", 16)},
        {QStringLiteral("report 2026 (final).txt"), "plain text\n"},
        {QStringLiteral("とても長いファイル名の添付ファイルで折り返しが必要になるかどうか確かめる.bin"),
         QByteArray(5000, '\x80')},
        {QStringLiteral("empty.dat"), QByteArray()},
    };
    OutgoingMail m = basicMail();
    m.body = QStringLiteral("添付します");
    for (const File& f : files) {
        QFile out(dir.filePath(f.name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.bytes);
        out.close();
        // The path is taken from the QFile, so it points at the file just written.
        m.attachmentPaths << out.fileName();
    }
    m.attachmentPaths << QStringLiteral("  ");  // an empty entry of the comma list adds nothing
    const MessageBuilder::Built b = MessageBuilder::build(m, fixed());
    ASSERT_TRUE(b.error.isEmpty()) << s(b.error);
    expectWireLines(b.bytes);

    Parsed p(b.bytes);
    const QList<GMimeObject*> parts = p.parts();
    // One text part plus the four files makes five; the blank entry adds no part.
    ASSERT_EQ(parts.size(), 1 + qsizetype(std::size(files)));
    EXPECT_EQ(bodyText(p), QStringLiteral("添付します"));
    for (size_t i = 0; i < std::size(files); ++i) {
        GMimeObject* part = parts[qsizetype(i) + 1];
        SCOPED_TRACE(s(files[i].name));
        EXPECT_EQ(QString::fromUtf8(g_mime_part_get_filename(GMIME_PART(part))), files[i].name);
        EXPECT_EQ(p.raw("Content-Transfer-Encoding", part), "base64");
        // The transfer-decoded bytes must equal what was written, including NUL and 0xFF bytes and
        // the empty file.
        EXPECT_EQ(transferDecoded(part), files[i].bytes);
        const QByteArray disposition = p.raw("Content-Disposition", part);
        EXPECT_TRUE(disposition.startsWith("attachment;")) << disposition.toStdString();
        // Only names that start with a non-ASCII character are required to use filename*; an ASCII
        // name with spaces may use either form.
        if (files[i].name.front().unicode() > 0x7f) {
            EXPECT_TRUE(disposition.contains("filename*")) << disposition.toStdString();  // RFC 2231, not RFC 2047
        }
        EXPECT_FALSE(disposition.contains("=?")) << disposition.toStdString();
    }
}

// The sections of filename*0*=, filename*1*= … (or filename*=) of a Content-Disposition, percent-decoded.
QList<QByteArray> filenameSections(const QByteArray& disposition) {
    // Group 1 is the section index, empty for a single filename*=; group 2 is the value after an
    // optional UTF-8'' prefix, up to a semicolon or whitespace.
    static const QRegularExpression section(QStringLiteral(R"(filename\*(\d*)\*?=(?:UTF-8'')?([^;\s]*))"));
    QList<QByteArray> sections;
    auto it = section.globalMatch(QString::fromLatin1(disposition));
    while (it.hasNext()) {
        const auto m = it.next();
        // Sections must come in order 0, 1, 2 and so on: a captured index must equal the number of
        // sections already read, unless it is empty.
        EXPECT_EQ(m.captured(1), m.captured(1).isEmpty() ? QString() : QString::number(sections.size()));
        // Each value is percent-decoded to its raw UTF-8 bytes.
        sections << QByteArray::fromPercentEncoding(m.captured(2).toLatin1());
    }
    return sections;
}

// Each name is written twice, as RFC 2047 words in Content-Type's name and as RFC 2231 sections in
// Content-Disposition, and both must give the name back. GMime and Python's email package both
// read the result.
TEST(MessageBuilder, AttachmentNamesGoOutInBothFormsAndSplitOnlyBetweenCharacters) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Names long enough to need continuations, shifted by one and two ASCII letters so that a cut after a
    // fixed number of encoded bytes would land inside a three-byte character in at least one of them.
    const QString longJapanese = QStringLiteral("令和八年度第三四半期売上見積書と請求書の控え（営業部長確認済み）最終版");
    struct Case {
        QString name;
        bool jis;  // Content-Type's name in ISO-2022-JP words (else UTF-8 words)
    } cases[] = {
        {longJapanese + QStringLiteral(".pdf"), true},
        {QStringLiteral("a") + longJapanese + QStringLiteral(".pdf"), true},
        {QStringLiteral("ab") + longJapanese + QStringLiteral(".pdf"), true},
        {QStringLiteral("①㈱髙～の資料.xlsx"), true},  // Windows characters: JIS as Windows writes it
        {QStringLiteral("写真😀と😀ありがとう😀😀😀😀😀😀😀😀😀.jpg"), false},  // four-byte characters
        {QStringLiteral("a-very-long-plain-ascii-file-name-that-needs-more-than-one-line-2026.txt"), true},
        {QStringLiteral("report 2026 (final).txt"), true},
    };
    OutgoingMail m = basicMail();
    for (const Case& c : cases) {
        QFile out(dir.filePath(c.name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << s(c.name);
        // Each file holds its own name as UTF-8, so the part's content and its name can be checked
        // against each other.
        out.write(c.name.toUtf8());
        out.close();
        m.attachmentPaths << out.fileName();
    }
    const MessageBuilder::Built b = MessageBuilder::build(m, fixed());
    ASSERT_TRUE(b.error.isEmpty()) << s(b.error);
    expectWireLines(b.bytes);

    Parsed p(b.bytes);
    const QList<GMimeObject*> parts = p.parts();
    ASSERT_EQ(parts.size(), 1 + qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(s(c.name));
        GMimeObject* part = parts[qsizetype(i) + 1];
        EXPECT_EQ(QString::fromUtf8(g_mime_part_get_filename(GMIME_PART(part))), c.name);
        EXPECT_EQ(transferDecoded(part), c.name.toUtf8());

        // Content-Type's name: RFC 2047 words, read by older readers and phones.
        const QByteArray type = p.raw("Content-Type", part);
        const qsizetype at = type.indexOf("name=\"");
        ASSERT_GE(at, 0) << type.toStdString();
        // at + 6 skips the six characters of name=", and the name runs to the next quote.
        const QByteArray name = type.mid(at + 6, type.indexOf('"', at + 6) - at - 6);
        EXPECT_EQ(decodeWords(name), c.name) << name.toStdString();
        // A plain printable ASCII name may go out as it is; any other name must start with an
        // encoded word in the charset the case expects.
        if (!isPrintableAsciiName(c.name)) {
            EXPECT_TRUE(name.startsWith(c.jis ? "=?ISO-2022-JP?B?" : "=?UTF-8?B?")) << name.toStdString();
        }

        // Content-Disposition's filename*: each section holds whole characters, so each decodes on its own.
        const QByteArray disposition = p.raw("Content-Disposition", part);
        EXPECT_FALSE(disposition.contains("=?")) << disposition.toStdString();
        const QList<QByteArray> sections = filenameSections(disposition);
        // Sections are checked only for names over 60 characters or with non-printable characters,
        // so a short ASCII name such as "report 2026 (final).txt" may use a plain filename.
        if (c.name.size() > 60 || !isPrintableAsciiName(c.name)) {
            ASSERT_FALSE(sections.isEmpty()) << disposition.toStdString();
            QByteArray joined;
            for (const QByteArray& section : sections) {
                // A section that is not valid UTF-8 on its own would change on the way through
                // QString and back, or would gain a replacement character.
                EXPECT_EQ(QString::fromUtf8(section).toUtf8(), section);
                EXPECT_FALSE(QString::fromUtf8(section).contains(QChar::ReplacementCharacter)) << section.toStdString();
                joined += section;
            }
            EXPECT_EQ(QString::fromUtf8(joined), c.name);
            // A name longer than 30 UTF-8 bytes must be split into more than one section.
            if (c.name.toUtf8().size() > 30) {
                EXPECT_GT(sections.size(), 1) << disposition.toStdString();
            }
        }
    }

    // Another reader: Python's email package, both headers.
    QFile file(dir.filePath(QStringLiteral("built.eml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(b.bytes);
    file.close();
    // decodeWithPython returns what Python's email package read for each attachment, together with
    // its list of parse defects.
    const QJsonObject decoded = decodeWithPython(file.fileName());
    const QJsonArray attachments = decoded[QStringLiteral("attachments")].toArray();
    ASSERT_EQ(attachments.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(s(cases[i].name));
        const QJsonObject a = attachments[qsizetype(i)].toObject();
        EXPECT_EQ(a[QStringLiteral("name")].toString(), cases[i].name);
        EXPECT_EQ(a[QStringLiteral("type_name")].toString(), cases[i].name);
    }
    // An empty defects list means the reader found nothing malformed in the message.
    EXPECT_TRUE(decoded[QStringLiteral("defects")].toArray().isEmpty());
}

// Any control character in To, From or Subject (CR, LF, NUL, tab, DEL, C1 or ESC) must make build
// fail with an error and return neither bytes nor recipients.
TEST(MessageBuilder, RefusesControlCharactersInHeaderFields) {
    struct Case {
        const char* field;
        QString value;
    } cases[] = {
        {"to", QStringLiteral("hanako@example.jp\r\nBcc: victim@example.org")},
        {"to", QStringLiteral("hanako@example.jp\nBcc: victim@example.org")},
        {"from", QStringLiteral("taro@example.jp\rX-Evil: 1")},
        {"subject", QStringLiteral("hello\r\nBcc: victim@example.org")},
        {"subject", QStringLiteral("hello\nthere")},
        {"subject", QStringLiteral("nul") + QChar(0) + QStringLiteral("byte")},
        {"subject", QStringLiteral("tab\there")},
        {"subject", QStringLiteral("del\x7f")},
        {"subject", QStringLiteral("c1") + QChar(0x85)},
        {"to", QStringLiteral("a@example.jp") + QChar(0x1b)},
    };
    for (const auto& c : cases) {
        OutgoingMail m = basicMail();
        // field selects which of the three header fields receives the value.
        if (QByteArray(c.field) == "to")
            m.to = c.value;
        else if (QByteArray(c.field) == "from")
            m.from = c.value;
        else
            m.subject = c.value;
        const MessageBuilder::Built b = MessageBuilder::build(m, fixed());
        EXPECT_FALSE(b.error.isEmpty()) << c.field << ": " << s(c.value);
        EXPECT_TRUE(b.bytes.isEmpty());
        EXPECT_TRUE(b.recipients.isEmpty());
    }
}

// Each case must make build fail with no bytes: an address without @, with a space or a non-ASCII
// local part, or with an unclosed angle bracket; an empty or doubled sender; or an attachment that
// is missing or is a folder.
TEST(MessageBuilder, RefusesBadAddressesAndUnreadableAttachments) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        QString from, to, attachment, errorNames;
    } cases[] = {
        {"taro@example.jp", "", "", ""},
        {"taro@example.jp", " , ", "", ""},
        {"taro@example.jp", "hanako", "", "hanako"},
        {"taro@example.jp", "ok@example.jp, bad address@example.jp", "", "bad address@example.jp"},
        {"taro@example.jp", "はなこ@example.jp", "", "はなこ@example.jp"},
        {"taro@example.jp", "Hanako <hanako@example.jp", "", ""},
        {"", "hanako@example.jp", "", ""},
        {"taro@example.jp, jiro@example.jp", "hanako@example.jp", "", ""},
        {"taro@example.jp", "hanako@example.jp", dir.filePath("missing.txt"), dir.filePath("missing.txt")},
        {"taro@example.jp", "hanako@example.jp", dir.path(), dir.path()},  // a folder is no file
    };
    for (const auto& c : cases) {
        OutgoingMail m = basicMail();
        m.from = c.from;
        m.to = c.to;
        if (!c.attachment.isEmpty()) m.attachmentPaths << c.attachment;
        const MessageBuilder::Built b = MessageBuilder::build(m, fixed());
        SCOPED_TRACE(s(c.from + " / " + c.to + " / " + c.attachment));
        EXPECT_FALSE(b.error.isEmpty());
        // Where errorNames is empty, contains() is always true, so those cases check only that an
        // error was given; the other cases must name the bad address or path.
        EXPECT_TRUE(b.error.contains(c.errorNames)) << s(b.error);
        EXPECT_TRUE(b.bytes.isEmpty());
    }
}
