#pragma once
#include "store/Blob.h"
#include "store/RecordLayout.h"
#include "store/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace maillib {
class AttachmentExtractor;
}

namespace receive {

inline const QString kAttachmentNotice =
    QStringLiteral("♪♪♪　添付ファイルがありましので、添付フォルダに展開しました。♪♪♪");

// One mail after the attachment step, as every road from a raw message to a record hands it to the record
// builder: the texts the mail library left, whether the raw body as fetched mentions "attachment", and what
// the step saved.
struct ExpandedMail {
    QString subject, date, from, body;  // as the attachment step left them (cut at a NUL by the builder)
    bool mentionsAttachment = false;    // the raw body, before the attachment step, contains "attachment"
    int status = 0;                     // the attachment step's status (maillib::AttachmentExtractor::Status)
    QStringList savedFiles;             // absolute paths of the files the step wrote for this mail
    // The body's code page 932 bytes (CutAtNul(body) as Cp932::encode gives them) when they were made already,
    // so the record takes them instead of encoding the text again; empty: not at hand.
    QByteArray encodedBody;
};

// The notice rule: a mail gets the attachment notice when its raw body as fetched (before the attachment step)
// contains "attachment" (lower case, anywhere, whatever the attachment step did).
bool mentionsAttachment(const QString& rawBody);

// What the attachment step's status tells the user: "添付ファイルをオープンできません" for an attachment that
// cannot be opened, "分割されたメールが全て揃っていません" for a piece of an incomplete split mail, else empty.
QString attachmentStatusText(int status);

// The sender as the From field holds it: a text too long for the field keeps its "<address>" whole and gives up
// the end of the display name instead (never half a double-byte character).
QString fitSender(const QString& from);

// The one record builder: the mail's fields cut at a NUL and trimmed, the attachment notice (naming the files
// this mail saved) when the raw body mentioned "attachment", and, when the body does not fit the record's Body,
// the whole message saved as "<subject>.eml" into `attachmentFolder` with a notice naming it at the start of the
// body. `whole` is the complete raw message, or null when it is not at hand or already saved whole; the file
// saved is added to `saved`; `shownBody`, when given, receives the body text as the record holds it (before its
// cut at the field's width), for the view to show. Fails only when the whole message had to be saved and could not be: the mail must
// then not be stored (nor deleted anywhere).
store::Result<store::Record> buildRecord(const ExpandedMail& mail, const store::Blob* whole,
                                         const QString& attachmentFolder, QStringList* saved,
                                         QString* shownBody = nullptr);

// One raw message made into the record a receive run stores, by the same steps: the attachment step (saving
// attachments, keeping pieces of split mail in `extractor`), then buildRecord.
struct DecodedMessage {
    store::Record record{store::kMailRecord};
    int status = 0;          // the attachment step's status (maillib::AttachmentExtractor::Status, or 0)
    QString statusText;      // attachmentStatusText(status)
    QStringList savedFiles;  // every file written for this message (attachments, the whole message)
    QString error;           // why, when status is NotWritten (the message must not be stored)
};

// `extractor` keeps pieces of split messages, so one instance serves a whole batch of messages.
DecodedMessage decodeAsReceived(const QByteArray& raw, maillib::AttachmentExtractor& extractor,
                                const QString& attachmentFolder);
DecodedMessage decodeAsReceived(const store::Blob& raw, maillib::AttachmentExtractor& extractor,
                                const QString& attachmentFolder);

// A message kept aside after the attachment step already ran for it (a mail a spam keyword removed): the
// record receiving would have stored, without saving its attachments a second time.
DecodedMessage decodeKept(const QByteArray& raw, const QString& attachmentFolder);

}  // namespace receive
