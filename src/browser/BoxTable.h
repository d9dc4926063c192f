#pragma once
#include "store/ProgramFolder.h"

// The files the mail view shows: boxes 1…10 are the mailboxes, box 11 the sent history.
namespace browser::BoxTable {

inline constexpr int kSentHistory = 11;

inline bool isBox(int box) { return box >= 1 && box <= kSentHistory; }
inline store::RecordFile file(const store::ProgramFolder& folder, int box) {
    return box == kSentHistory ? folder.sentHistory() : folder.mailbox(box);
}
// The second column and Text8: the sender of a received mail, the recipient of a sent one.
inline store::FieldName partyField(int box) { return box == kSentHistory ? store::fields::To : store::fields::From; }

}  // namespace browser::BoxTable
