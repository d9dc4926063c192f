#pragma once
#include "store/RecordLayout.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace store {
class Blob;
}
namespace maillib {
class AttachmentExtractor;
}

namespace receive {

// One raw message as a receive run stores it: the header texts and the body the mail library decodes
// (every text part for a multipart mail), attachments saved into the attachment folder, the attachment
// notice line added when the raw body mentions "attachment", every field cut at a NUL and trimmed.
struct DecodedMessage {
    store::Record record{store::kMailRecord};
    int status = 0;          // the attachment step's status (maillib::AttachmentExtractor::Status, or 0)
    QStringList savedFiles;  // attachments written for this message
    QString error;           // why, when status is NotWritten (the message must not be stored)
};

// `extractor` keeps pieces of split messages, so one instance serves a whole batch of messages.
DecodedMessage decodeAsReceived(const QByteArray& raw, maillib::AttachmentExtractor& extractor,
                                const QString& attachmentFolder);
// The same for a message in memory or in a file (a large one is parsed in its file, never read whole).
DecodedMessage decodeAsReceived(const store::Blob& raw, maillib::AttachmentExtractor& extractor,
                                const QString& attachmentFolder);

}  // namespace receive
