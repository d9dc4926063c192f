#include "receive/SpamFilter.h"
#include "store/Cp932.h"

#include <QFile>

#include <sys/stat.h>
#include <climits>
#include <ctime>

namespace receive {

SpamFilter::SpamFilter(store::RecordFile keywordFile) : file_(std::move(keywordFile)) {}

namespace {
bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
}  // namespace

bool FileStamp::operator==(const FileStamp& o) const {
    return valid == o.valid && dev == o.dev && ino == o.ino && size == o.size && sameTime(mtime, o.mtime) &&
           sameTime(ctime, o.ctime);
}

FileStamp FileStamp::of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The file is read again unless its stamp is the one seen at the last read and that read came well
// after the file's last change: file times tick coarsely, so a change in the same tick as a read
// could otherwise leave the stamp as it was. Any later write changes the stamp.
bool SpamFilter::unchangedSinceRead() const { return stampTrusted_ && FileStamp::of(file_.path()) == stamp_; }

store::Result<QByteArray> SpamFilter::readKeywordFile() {
    constexpr qint64 kTickMarginNs = 100'000'000;  // far above any file-time granularity
    const FileStamp before = FileStamp::of(file_.path());
    auto bytes = file_.readWholeRecords();
    const FileStamp after = FileStamp::of(file_.path());
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 ageNs =
        (qint64(now.tv_sec) - after.ctime.tv_sec) * 1'000'000'000 + (now.tv_nsec - after.ctime.tv_nsec);
    stampTrusted_ = bytes && after.valid && before == after && ageNs > kTickMarginNs;
    stamp_ = after;
    return bytes;
}

store::Result<bool> SpamFilter::CheckSpam(ReceiveScreen& screen, const QString& subject, const QString& sender,
                                          const QString& body) {
    using ScreenBox = ReceiveScreen::Box;
    screen.setText(ScreenBox::Text7, subject);
    screen.setText(ScreenBox::Text9, sender);
    screen.setText(ScreenBox::rtfEd, body);
    screen.setText(ScreenBox::Text47, body);

    if (!matcher_ || !unchangedSinceRead()) {
        auto bytes = readKeywordFile();
        if (!bytes) return bytes.error();
        if (!matcher_ || *bytes != loadedBytes_) {
            const int len = store::kSpamKeyword.length;
            QStringList keywords;
            for (qsizetype at = 0; at + len <= bytes->size(); at += len) {
                const store::Record r(store::kSpamKeyword, bytes->mid(at, len));
                // A keyword of spaces only would match every mail: it matches nothing.
                keywords << store::trimSpaces(r.text(store::fields::Keyword));
            }
            matcher_ = std::make_unique<KeywordMatcher>(keywords);
            loadedBytes_ = *bytes;
        }
    }
    const QStringList& keywords = matcher_->keywords();
    keyword_.clear();
    if (keywords.isEmpty()) return false;

    const ScreenBox boxes[] = {ScreenBox::Text7, ScreenBox::Text9, ScreenBox::Text47};
    const QString texts[] = {store::trimSpaces(subject), store::trimSpaces(sender), store::trimSpaces(body)};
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
        keyword_ = keywords.last();
        screen.setText(ScreenBox::Text20, keyword_);
        return false;
    }
    keyword_ = keywords[bestKeyword];
    screen.setText(ScreenBox::Text20, keyword_);
    screen.selectText(boxes[bestText], int(bestStart), int(keywords[bestKeyword].size()));
    return true;
}

}  // namespace receive
