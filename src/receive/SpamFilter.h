#pragma once
#include "receive/KeywordMatcher.h"
#include "receive/ReceiveScreen.h"
#include "store/RecordFile.h"

#include <QByteArray>

#include <sys/types.h>
#include <ctime>
#include <memory>

namespace receive {

// What identifies one version of a file: device, inode, size and its two times.
struct FileStamp {
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    bool operator==(const FileStamp& other) const;
    static FileStamp of(const QString& path);  // invalid when the file cannot be seen
};

// The spam check: a message is spam when a keyword of the keyword file occurs in its subject, sender
// or body. Keywords are tried in record order, each in subject, sender, body; the first hit decides.
class SpamFilter {
public:
    explicit SpamFilter(store::RecordFile keywordFile);

    // Shows the message in the view boxes, tests it, and selects the hit. The file is read for every
    // message (a keyword added meanwhile counts at once); the automaton is rebuilt only when it changed.
    store::Result<bool> CheckSpam(ReceiveScreen& screen, const QString& subject, const QString& sender,
                                  const QString& body);
    // The keyword the last check found (or, without a hit, the last keyword tried), as Text20 shows it.
    const QString& keyword() const { return keyword_; }

private:
    bool unchangedSinceRead() const;
    store::Result<QByteArray> readKeywordFile();

    store::RecordFile file_;
    FileStamp stamp_;
    bool stampTrusted_ = false;
    QByteArray loadedBytes_;
    std::unique_ptr<KeywordMatcher> matcher_;
    QString keyword_;
};

}  // namespace receive
