#pragma once
#include "store/RecordLayout.h"

#include <QChar>
#include <QString>

namespace store {

// How a send recorded in the sent history ended. The first byte of the SentRecord's Reserved field holds it;
// the other 89 bytes stay NUL, so the record keeps its length and every other field:
//   0x00  a record of an earlier version, which wrote Reserved as NUL and marked nothing: read as Sent
//   'P'   recorded, and the send has not ended yet (or the program stopped before it ended)
//   'S'   the server took the mail
//   'F'   the mail did not go out: refused by the server, the server not reached, or refused before sending
// Any other byte reads as Pending: nothing says the mail went out.
enum class SentOutcome { Sent, Pending, Failed };
inline constexpr char kSentMarkPending = 'P';
inline constexpr char kSentMarkSent = 'S';
inline constexpr char kSentMarkFailed = 'F';

// The outcome a mark byte stands for (the first character of the Reserved field as decoded).
SentOutcome sentOutcomeOf(QChar mark);
// The outcome marked in a SentRecord.
SentOutcome sentOutcome(const Record& sent);
// Marks a SentRecord: the first byte of Reserved becomes the outcome's byte, the rest NUL.
void setSentOutcome(Record& sent, SentOutcome outcome);
// What a list shows before the subject: "×" for a failed send, "？" for one that has not ended, nothing for
// a sent one.
QString sentOutcomePrefix(SentOutcome outcome);
// One word for the tool's output: "sent", "pending", "failed".
QString sentOutcomeName(SentOutcome outcome);

}  // namespace store
