/*
 * Maps the mark byte at the start of a SentRecord's Reserved field to and from SentOutcome, and
 * names each outcome for lists and for the tool's output.
 */
#include "store/SentMark.h"

#include <stdexcept>
#include <string>

namespace store {

SentOutcome sentOutcomeOf(QChar mark) {
    switch (mark.unicode()) {
    case 0:
    case kSentMarkSent:
        return SentOutcome::Sent;
    case kSentMarkFailed:
        return SentOutcome::Failed;
    default:
        return SentOutcome::Pending;
    }
}

SentOutcome sentOutcome(const Record& sent) {
    const Field* reserved = sent.layout().field(fields::Reserved);
    if (!reserved) throw std::logic_error(std::string("no field Reserved in ") + sent.layout().typeName);
    // The raw byte is widened through uchar, so bytes above 0x7F map to their own code points and
    // not to negative values.
    return sentOutcomeOf(QChar(uchar(sent.bytes().at(reserved->offset))));
}

void setSentOutcome(Record& sent, SentOutcome outcome) {
    char mark = kSentMarkPending;
    if (outcome == SentOutcome::Sent) mark = kSentMarkSent;
    if (outcome == SentOutcome::Failed) mark = kSentMarkFailed;
    const Field* reserved = sent.layout().field(fields::Reserved);
    if (!reserved) throw std::logic_error(std::string("no field Reserved in ") + sent.layout().typeName);
    QByteArray bytes(reserved->width, '\0');
    bytes[0] = mark;
    // The record is rebuilt from spliced bytes rather than set through setText, so the mark goes
    // in as one raw byte and the rest of Reserved's width becomes NUL; an unlisted outcome value
    // writes 'P'.
    sent = Record(sent.layout(), sent.bytes().left(reserved->offset) + bytes +
                                     sent.bytes().mid(reserved->offset + reserved->width));
}

QString sentOutcomePrefix(SentOutcome outcome) {
    switch (outcome) {
    case SentOutcome::Failed:
        return QStringLiteral("×");
    case SentOutcome::Pending:
        return QStringLiteral("？");
    case SentOutcome::Sent:
        break;
    }
    return QString();
}

QString sentOutcomeName(SentOutcome outcome) {
    switch (outcome) {
    case SentOutcome::Failed:
        return QStringLiteral("failed");
    case SentOutcome::Pending:
        return QStringLiteral("pending");
    case SentOutcome::Sent:
        break;
    }
    return QStringLiteral("sent");
}

}  // namespace store
