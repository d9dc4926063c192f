#pragma once
#include "maillib/MimeDecoder.h"
#include "maillib/Pop3Session.h"
#include "maillib/SmtpSender.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace maillib {

class DecodeWorker;

// The mail library as the client calls it: fourteen calls under their historical names.
// Texts come in as QString (anything from a NUL on is ignored, as the callers append one) and go
// back through the buffers passed by reference. Results: connect gives a handle (>= 0) or -1;
// authenticate the number of waiting mails (0 none, < 0 error); the other calls 0 or more on
// success and a negative value on failure, with NMailGetMessage telling why.
class MailLibrary {
public:
    enum Option { BufferSizeOption = 1 };  // characters of each header buffer, NUL included
    static constexpr int kDefaultBufferSize = 8192;

    MailLibrary();
    ~MailLibrary();
    MailLibrary(const MailLibrary&) = delete;
    MailLibrary& operator=(const MailLibrary&) = delete;

    void NMailInitializeWinSock();
    // How the client starts the library, window and tool alike: the network layer, then option 1 = 8192.
    void startUp();
    int NMailSetOption(int option, int value);
    void NMailEndWinSock();

    int NMailPop3Connect(const QString& server);
    int NMailPop3Authenticate(int handle, const QString& id, const QString& password, int apop);
    int NMailPop3GetMailStatus(int handle, int number, QString& subject, QString& date, QString& from, QString& header,
                               int flag);
    int NMailPop3GetMailSize(int handle, int number);
    int NMailPop3GetMail(int handle, int number, QString& subject, QString& date, QString& from, QString& header,
                         QString& body, int flag1, int flag2);
    int NMailAttachmentFileFirst(int id, QString& subject, QString& date, QString& from, QString& header, QString& body,
                                 const QString& folder, const QString& workFile, const QString& mailText, int flag);
    int NMailAttachmentFileClose(int id);
    // Results of NMailAttachmentFileFirst besides 0 (nothing to save).
    enum AttachmentStatus {
        AttachmentsSaved = AttachmentExtractor::Saved,
        AttachmentUndecodable = AttachmentExtractor::Undecodable,  // reported, the mail is kept
        SplitIncomplete = AttachmentExtractor::Incomplete,
        AttachmentNotWritten = AttachmentExtractor::NotWritten,  // a store failure: keep the mail on the server
    };
    // Where pieces of split messages wait between runs for the rest of their set.
    void setPartialFolder(const QString& folder);
    // The server's unique id of message `number` (UIDL), or an empty array when the server gives none.
    QByteArray messageUid(int handle, int number);
    // True while the message fetched last is in hand (its connection open): the attachment step then works
    // on its bytes and ignores the mail text it is given.
    bool holdsFetchedMessage() const { return hasMessageInHand(); }
    // The raw bytes of the message fetched last (only its start for a message too large to fetch whole),
    // in memory or, for a large one, in a temporary file.
    const store::Blob& lastMessage() const { return last_.raw; }
    // True when lastMessage() is the whole message and it was not saved whole as a file already (a message
    // too large to handle as a mail is).
    bool lastMessageIsWhole() const { return hasMessageInHand() && !last_.inPart && !last_.savedWhole; }
    // The code page 932 bytes of `body` when it is the text of the message in hand as decoded and those bytes
    // were made on the decode thread beside it; empty otherwise (the caller encodes it).
    QByteArray encodedBody(const QString& body) const;
    // The files the last attachment step wrote (absolute paths).
    const QStringList& lastSavedFiles() const { return lastSaved_; }
    // Where messages larger than kSpoolAbove go while they are handled (a temporary file that vanishes
    // with them); empty (the default): they are held in memory.
    void setSpoolFolder(const QString& folder) { spoolFolder_ = folder; }
    static constexpr qint64 kSpoolAbove = qint64(1) * 1024 * 1024;
    int NMailPop3DeleteMail(int handle, int number);
    // Sends the requests (DELEs) posted on a pipelining session that still wait to leave in a batch, without
    // waiting for their answers: the server deletes while the caller flushes its files before QUIT.
    void sendPending(int handle);
    int NMailPop3Close(int handle);
    // Ends a session without QUIT, so the server forgets its deletions (used when stored mail could not
    // be made durable: the messages must stay on the server).
    int NMailPop3Abort(int handle);
    int NMailSmtpSendMail(const QString& server, const QString& to, const QString& cc, const QString& bcc,
                          const QString& from, const QString& subject, const QString& body, const QString& header,
                          const QString& attachments, int flag);
    int NMailGetMessage(int id, QString& buffer, int& length);
    // The mails of a broadcast, as NMailSmtpSendMail takes one each, over several connections at once where
    // the server takes them (SmtpSender::sendAll): `next(i)` gives mail i just before it goes out (nullopt:
    // none), `sent(i, result, text)` tells how it ended (0, or below 0 with the text NMailGetMessage would give).
    struct SmtpMail {
        QString to, subject, body, attachments;  // attachments: paths separated by ","
    };
    void smtpSendEach(const QString& server, const QString& from, int count,
                      const std::function<std::optional<SmtpMail>(int)>& next,
                      const std::function<void(int, int, const QString&)>& sent);
    // Sends keep their SMTP connection for the next mail to the same server (a broadcast's passes share
    // one); this ends it with QUIT. NMailEndWinSock ends it too.
    void endSmtpSession();
    // SMTP connections opened so far (tests and benchmarks count them).
    long smtpConnectionsOpened() const { return smtp_ ? smtp_->connectionsOpened() : 0; }

    // The account that SMTP AUTH uses; the send call itself carries none.
    void setAccount(const QString& id, const QString& password);
    // Tests shorten the POP3 limits and give 127.0.0.1 other names ("name:port:address").
    void setPop3Timeouts(Pop3Session::Timeouts timeouts) { timeouts_ = timeouts; }
    void setResolveOverrides(const QStringList& entries) { overrides_ = entries; }
    // Messages larger than this (by LIST) are taken as their header and first lines only.
    void setMaxMailSize(qint64 bytes) { maxMailBytes_ = bytes; }
    // When the server announces PIPELINING, RETRs are sent ahead of the caller and DELEs without
    // waiting for their answers (on by default; tests and benchmarks compare without).
    void setPipelining(bool on) { pipeliningWanted_ = on; }
    // Read-ahead bounds: at most this many RETRs, and this many bytes by LIST, in flight at once.
    static constexpr int kAheadRequests = 32;
    // A message read ahead this small or smaller (by LIST) is decoded on the decode thread while the caller
    // still handles the ones before; larger ones are decoded when asked for. Messages are handed to the decode
    // thread a few at a time (up to kDecodeAheadMails and kDecodeAheadBytes in all), when fewer than
    // kDecodeAheadLow are left decoded ahead: waking the thread costs more than a mail's handling here.
    static constexpr qint64 kDecodeAheadBytes = qint64(1) * 1024 * 1024;
    static constexpr int kDecodeAheadMails = 6;
    static constexpr int kDecodeAheadLow = 2;
    static constexpr qint64 kAheadBytes = 2 * 1024 * 1024;
    static constexpr qint64 kDefaultMaxMailBytes = qint64(480) * 1024 * 1024;  // below the reply reader's cap
    static constexpr int kTooLargeLines = 400;
    // Free space kept beyond the two copies of a message too large, before it is fetched whole.
    static constexpr qint64 kRoomToSpare = qint64(64) * 1024 * 1024;

private:
    struct Connection {
        Pop3Session session;
        QList<qint64> sizes;  // from one LIST, fetched on first need
        bool listed = false;
        int count = 0;            // messages waiting, from STAT
        qint64 totalOctets = -1;  // of the whole mailbox, from STAT
        std::set<int> inPart;     // messages too large to fetch whole: never deleted
        // With PIPELINING: the RETRs posted ahead of the caller (number → LIST size) and the next
        // number the read-ahead would post.
        bool pipelining = false;
        std::map<int, qint64> ahead;
        int nextAhead = 1;
        QList<QByteArray> uids;  // from one UIDL after login, empty when the server has none
        // The next message, read while the caller still handles the one before and decoded meanwhile on the
        // decode thread (number → its bytes and the decoding, or why it could not be read).
        struct Prepared {
            std::shared_ptr<const store::Blob> raw;
            std::future<DecodedMail> mail;
            QString error;  // not empty: reading it failed, and fetching it fails the same way
        };
        std::map<int, Prepared> prepared;
    };
    // The last message fetched, so the attachment step works on its exact bytes.
    struct Fetched {
        int handle = -1;
        int number = 0;
        store::Blob raw;
        DecodedMail mail;
        bool inPart = false;      // only the header and first lines of a message too large to fetch
        bool savedWhole = false;  // too large to handle as a mail, fetched whole to be saved as a file
        qint64 size = 0;          // by LIST, of a message too large
    };

    bool hasMessageInHand() const;
    bool settle(Connection* c);
    bool readAhead(Connection* c, int number);
    bool takeReply(Connection* c, int number, store::Blob* raw);
    void prepare(Connection* c, int number);
    bool readPrepared(Connection* c, int number, std::vector<std::shared_ptr<const store::Blob>>& batch);
    void keep(int handle, int number, store::Blob raw);
    Connection* connection(int handle);
    bool listed(Connection* c);
    bool fetch(int handle, int number);
    bool fetchTooLarge(Connection* c, int handle, int number, qint64 size);
    void fill(const DecodedMail& mail, QString& subject, QString& date, QString& from, QString& header);
    QString fit(const QString& text) const;
    int fail(const QString& text);
    int fail(const store::StoreError& error) { return fail(error.message()); }

    std::map<int, std::unique_ptr<Connection>> connections_;
    int nextHandle_ = 1;
    int bufferSize_ = kDefaultBufferSize;
    qint64 maxMailBytes_ = kDefaultMaxMailBytes;
    bool pipeliningWanted_ = true;
    QString spoolFolder_;
    Fetched last_;
    std::unique_ptr<AttachmentExtractor> extractor_;
    std::unique_ptr<DecodeWorker> decoder_;  // started with the first mail read ahead
    QString lastError_;
    QStringList lastSaved_;
    QString smtpUser_, smtpPassword_;
    std::unique_ptr<SmtpSender> smtp_;
    Pop3Session::Timeouts timeouts_;
    QStringList overrides_;
};

}  // namespace maillib
