#include "receive/KeywordMatcher.h"

#include <climits>
#include <deque>

namespace receive {

namespace {
quint64 key(int node, char16_t c) { return (quint64(quint32(node)) << 16) | c; }
}  // namespace

KeywordMatcher::KeywordMatcher(const QStringList& keywords) : keywords_(keywords) {
    fail_.push_back(0);
    best_.push_back(INT_MAX);
    std::vector<std::vector<std::pair<char16_t, int>>> children(1);
    for (int i = 0; i < keywords.size(); ++i) {
        const QString& k = keywords[i];
        if (k.isEmpty()) continue;
        int node = 0;
        for (QChar qc : k) {
            const char16_t c = qc.unicode();
            const auto it = edges_.find(key(node, c));
            if (it != edges_.end()) {
                node = it->second;
                continue;
            }
            const int next = int(fail_.size());
            fail_.push_back(0);
            best_.push_back(INT_MAX);
            children.emplace_back();
            edges_.emplace(key(node, c), next);
            children[node].emplace_back(c, next);
            node = next;
        }
        best_[node] = std::min(best_[node], i);
    }
    // Breadth-first: each node's failure link points to its longest proper suffix in the trie.
    std::deque<int> queue;
    for (auto [c, n] : children[0]) queue.push_back(n);
    while (!queue.empty()) {
        const int node = queue.front();
        queue.pop_front();
        best_[node] = std::min(best_[node], best_[fail_[node]]);
        for (auto [c, n] : children[node]) {
            int f = fail_[node];
            int target = child(f, c);
            while (target < 0 && f != 0) {
                f = fail_[f];
                target = child(f, c);
            }
            fail_[n] = (target >= 0 && target != n) ? target : 0;
            queue.push_back(n);
        }
    }
}

int KeywordMatcher::child(int node, char16_t c) const {
    const auto it = edges_.find(key(node, c));
    return it == edges_.end() ? -1 : it->second;
}

KeywordMatcher::Hit KeywordMatcher::find(QStringView text) const {
    Hit hit;
    int best = INT_MAX;
    int node = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int next = child(node, c);
        while (next < 0 && node != 0) {
            node = fail_[node];
            next = child(node, c);
        }
        node = next < 0 ? 0 : next;
        // The first position where the winning keyword ends is where it is reported first.
        if (best_[node] < best) {
            best = best_[node];
            hit.keyword = best;
            hit.start = i + 1 - keywords_[best].size();
            if (best == 0) break;
        }
    }
    return hit;
}

}  // namespace receive
