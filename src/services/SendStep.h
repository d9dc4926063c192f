#pragma once
#include "services/MailService.h"
#include "store/ProgramFolder.h"
#include "store/RecordFile.h"
#include "store/SentMark.h"
#include "store/Settings.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace services {

// The texts of one sent-history record, as the screen's boxes hold them (trimmed when written).
struct SentFields {
    QString subject, to, body, date;
};

// The SentRecord of a send: each text without its leading and trailing spaces, LineEnd CR LF, Flag 1, and the
// outcome in Reserved (store::SentOutcome). The record can only hold code page 932.
store::Record SentRecordOf(const SentFields& fields, store::SentOutcome outcome);

// Writes one SentRecord at record k of the history ("vbmdata30.data"), marked Pending: the send it records has
// not ended.
store::Result<void> WriteSentRecord(const store::RecordFile& history, int k, const SentFields& fields);

// Marks the outcome of a send in its history record, once the send has ended: only the Reserved bytes change,
// and the file is flushed. `written` is the record as WriteSentRecord wrote it at k. When record k is no
// longer that record (the history was compacted meanwhile), the last record that still is gets the mark;
// when none is, there is nothing to mark. Without `flush` the caller flushes the history itself (several marks
// of a broadcast at once).
store::Result<void> MarkSentOutcome(const store::RecordFile& history, int k, const store::Record& written,
                                    store::SentOutcome outcome, bool flush = true);

// What the compose screen hands to a send.
struct ComposeFields {
    QString to, subject, body;
    QString attachText;  // attachment paths joined by ","
    bool broadcast = false;
};

// The recipients of a broadcast: the Address of each address-book record of rowRecords (1-based record
// numbers, in list order), trailing spaces removed, leading ones kept.
store::Result<QStringList> BroadcastRecipients(const store::ProgramFolder& folder, const QList<int>& rowRecords);

// What a send may touch of the window. The main window implements it; tests and the tool fake it.
class SendView {
public:
    virtual ~SendView() = default;
    // Label17.
    virtual void setStatus(const QString& text) = 0;
    // A message box titled "送信エラー" with only an OK button.
    virtual void sendError(const QString& text) = 0;
    // Text27: the clock as the window shows it, the Date of each record.
    virtual QString clock() const = 0;
    // Between passes: lets the window repaint.
    virtual void yieldToEvents() = 0;
};

// How one click of "送信" ended.
struct SendReport {
    int passes = 0;
    int failed = 0;
    QString lastError;  // the text of the last failure, for callers without a message box
    bool ok() const { return failed == 0; }
};

// Status texts of a send.
QString SendingText();
QString SendingProgressText(int done, int count);
QString SendFailedText(int failed, int passes);

// One click of "送信" without the window: per pass, the history record at the next append position first
// (marked Pending), then the mail through the service, then the record marked Sent or Failed; a failure
// shows the server's text and the next pass still runs.
// The record's To is the address the pass really went to. Resetting the screen is the caller's: it
// does so only when the report is ok.
class SendStep {
public:
    SendStep(MailService& service, const store::ProgramFolder& folder, const store::ServerSettings& settings,
             SendView& view);

    // recipients: the broadcast list (used when fields.broadcast), else ignored.
    SendReport send(const ComposeFields& fields, const QStringList& recipients);

private:
    MailService& service_;
    const store::ProgramFolder& folder_;
    const store::ServerSettings& settings_;
    SendView& view_;
};

// Refuses a recipient or subject that could break the header (CR, LF or another control character);
// returns the text to show, empty when the fields are fine.
QString RefuseHeaderText(const QString& to, const QString& subject);

}  // namespace services
