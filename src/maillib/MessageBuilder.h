#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "maillib/SmtpSender.h"

namespace maillib {

// Turns an OutgoingMail into the bytes of an Internet message (CR LF line ends) and the list
// of envelope recipients. Text goes out as ISO-2022-JP when every character fits the Windows
// flavour of it (CP932, NEC row 13 included), otherwise as UTF-8. No network needed.
class MessageBuilder {
public:
    struct Built {
        QByteArray bytes;
        QStringList recipients;  // bare addresses for RCPT TO
        QString sender;          // bare address for MAIL FROM
        QString messageId;       // without angle brackets
        QString error;           // non-empty: nothing to send
    };

    // Fixed values instead of the clock and a random id, so tests can compare bytes.
    struct Overrides {
        QDateTime date;
        QString messageId;
    };

    static Built build(const OutgoingMail& mail);
    static Built build(const OutgoingMail& mail, const Overrides& overrides);
};

}  // namespace maillib
