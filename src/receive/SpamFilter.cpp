#include "receive/SpamFilter.h"

#include <climits>

namespace receive {

QString trimSpaces(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == u' ') ++b;
    while (e > b && text[e - 1] == u' ') --e;
    return text.mid(b, e - b);
}

SpamFilter::SpamFilter(store::RecordFile keywordFile) : file_(std::move(keywordFile)) {}

store::Result<bool> SpamFilter::CheckSpam(ReceiveScreen& screen, const QString& subject, const QString& sender,
                                          const QString& body) {
    using Box = ReceiveScreen::Box;
    screen.setText(Box::Text7, subject);
    screen.setText(Box::Text9, sender);
    screen.setText(Box::rtfEd, body);
    screen.setText(Box::Text47, body);

    auto bytes = file_.readWholeRecords();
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
