#pragma once
#include <QString>
#include <QStringList>

#include <optional>

namespace compose {

// What a mailto: link asks for (RFC 6068), decoded: addresses, subject and body as text.
struct MailtoLink {
    QStringList to;   // the addresses before "?" and those of every "to" field, in that order
    QStringList cc;
    QStringList bcc;
    QString subject;  // line breaks and other control characters become one space each run
    QString body;     // line breaks as "\n"; control characters other than the tab dropped
};

// A parsed link, or why it cannot be used (a text for the user).
struct MailtoParse {
    std::optional<MailtoLink> link;
    QString reason;
};

// Parses "mailto:addr1,addr2?subject=…&body=…". The scheme and field names are case-insensitive; every part
// is percent-decoded into bytes that must be UTF-8 (text typed straight into the link, such as "件名", is
// taken as it stands); "+" is a plus, never a space; a "#…" fragment is dropped. Fields other than to, cc,
// bcc, subject and body (attach, from, in-reply-to …) are ignored; of several subjects or bodies the first
// counts. Refused: another scheme, a "%" without two hex digits, bytes that are not UTF-8, and an address
// without "@" or with spaces or control characters in it.
MailtoParse parseMailto(const QString& text);

// The message box for a refused link.
QString mailtoRefusedText(const QString& text, const QString& reason);

}  // namespace compose
