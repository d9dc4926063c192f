#include "receive/SpamFilter.h"

#include <QFile>

#include <climits>
#include <ctime>
#include <sys/stat.h>

namespace receive {

QString trimSpaces(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == u' ') ++b;
    while (e > b && text[e - 1] == u' ') --e;
    return text.mid(b, e - b);
}

SpamFilter::SpamFilter(store::RecordFile keywordFile) : file_(std::move(keywordFile)) {}

namespace {
struct FileStamp {
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
};
bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
FileStamp stampOf(const QString& path) {
    struct stat st {};
    FileStamp s;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
    s = {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    return s;
}
}  // namespace

// The file is read again unless its stamp is the one seen at the last read and that read came well
// after the file's last change: file times tick coarsely, so a change in the same tick as a read
// could otherwise leave the stamp as it was. Any later write changes the stamp.
bool SpamFilter::unchangedSinceRead() const {
    if (!stampTrusted_) return false;
    const FileStamp now = stampOf(file_.path());
    return now.valid && now.dev == stamp_.dev && now.ino == stamp_.ino && now.size == stamp_.size &&
           sameTime(now.mtime, stamp_.mtime) && sameTime(now.ctime, stamp_.ctime);
}

store::Result<QByteArray> SpamFilter::readKeywordFile() {
    constexpr qint64 kTickMarginNs = 100'000'000;  // far above any file-time granularity
    const FileStamp before = stampOf(file_.path());
    auto bytes = file_.readWholeRecords();
    const FileStamp after = stampOf(file_.path());
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 ageNs = (qint64(now.tv_sec) - after.ctime.tv_sec) * 1'000'000'000 + (now.tv_nsec - after.ctime.tv_nsec);
    stampTrusted_ = bytes && before.valid && after.valid && before.ino == after.ino && before.size == after.size &&
                    sameTime(before.ctime, after.ctime) && ageNs > kTickMarginNs;
    stamp_ = {after.dev, after.ino, after.size, after.mtime, after.ctime};
    return bytes;
}

store::Result<bool> SpamFilter::CheckSpam(ReceiveScreen& screen, const QString& subject, const QString& sender,
                                          const QString& body) {
    using Box = ReceiveScreen::Box;
    screen.setText(Box::Text7, subject);
    screen.setText(Box::Text9, sender);
    screen.setText(Box::rtfEd, body);
    screen.setText(Box::Text47, body);

    if (!matcher_ || !unchangedSinceRead()) {
        auto bytes = readKeywordFile();
        if (!bytes) return bytes.error();
        if (!matcher_ || *bytes != loadedBytes_) {
        const int len = store::kSpamKeyword.length;
        QStringList keywords;
        for (qsizetype at = 0; at + len <= bytes->size(); at += len) {
            const store::Record r(store::kSpamKeyword, bytes->mid(at, len));
            // A keyword of spaces only would match every mail: it matches nothing.
            keywords << trimSpaces(r.text("Keyword"));
        }
        matcher_ = std::make_unique<KeywordMatcher>(keywords);
        loadedBytes_ = *bytes;
        }
    }
    const QStringList& keywords = matcher_->keywords();
    if (keywords.isEmpty()) return false;

    const Box boxes[] = {Box::Text7, Box::Text9, Box::Text47};
    const QString texts[] = {trimSpaces(subject), trimSpaces(sender), trimSpaces(body)};
    int bestKeyword = INT_MAX, bestText = -1;
    qsizetype bestStart = 0;
    for (int t = 0; t < 3; ++t) {
        const KeywordMatcher::Hit h = matcher_->find(texts[t]);
        if (h.keyword >= 0 && h.keyword < bestKeyword) {  // ties keep the earlier test: subject, sender, body
            bestKeyword = h.keyword;
            bestText = t;
            bestStart = h.start;
        }
    }
    if (bestText < 0) {
        screen.setText(Box::Text20, keywords.last());
        return false;
    }
    screen.setText(Box::Text20, keywords[bestKeyword]);
    screen.selectText(boxes[bestText], int(bestStart), int(keywords[bestKeyword].size()));
    return true;
}

}  // namespace receive
