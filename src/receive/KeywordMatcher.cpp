#include "receive/KeywordMatcher.h"

#include <climits>
#include <deque>

namespace receive {

namespace {
quint64 key(int node, quint32 unitClass) { return (quint64(quint32(node)) << 32) | unitClass; }
}  // namespace

KeywordMatcher::KeywordMatcher(const QStringList& keywords, std::size_t denseLimit)
    : keywords_(keywords), classOf_(0x10000, 0) {
    for (const QString& k : keywords)
        for (QChar qc : k)
            if (classOf_[qc.unicode()] == 0) classOf_[qc.unicode()] = quint32(classes_++);
    fail_.push_back(0);
    best_.push_back(INT_MAX);
    std::vector<std::vector<std::pair<quint32, int>>> children(1);
    for (int i = 0; i < keywords.size(); ++i) {
        const QString& k = keywords[i];
        if (k.isEmpty()) continue;
        int node = 0;
        for (QChar qc : k) {
            const quint32 c = classOf_[qc.unicode()];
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
    std::vector<int> order;  // nodes in breadth-first order, the root first
    order.reserve(fail_.size());
    order.push_back(0);
    std::deque<int> queue;
    for (auto [c, n] : children[0]) queue.push_back(n);
    while (!queue.empty()) {
        const int node = queue.front();
        queue.pop_front();
        order.push_back(node);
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
    // The full move table: a unit without an edge moves as it would from the failure node, whose row is
    // complete already since it lies nearer the root.
    if (fail_.size() * classes_ > denseLimit) return;
    next_.assign(fail_.size() * classes_, 0);
    for (int node : order) {
        int* row = next_.data() + std::size_t(node) * classes_;
        if (node != 0) {
            const int* failRow = next_.data() + std::size_t(fail_[node]) * classes_;
            std::copy(failRow, failRow + classes_, row);
        }
        for (auto [c, n] : children[node]) row[c] = n;
    }
}

int KeywordMatcher::child(int node, quint32 unitClass) const {
    const auto it = edges_.find(key(node, unitClass));
    return it == edges_.end() ? -1 : it->second;
}

KeywordMatcher::Hit KeywordMatcher::find(QStringView text) const {
    Hit hit;
    int best = INT_MAX;
    int node = 0;
    const quint32* classOf = classOf_.data();
    const int* bestAt = best_.data();
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const quint32 c = classOf[units[i]];
        if (c == 0) {
            node = 0;  // no keyword holds this unit: nothing that ends later can start before it
            continue;
        }
        if (!next_.empty()) {
            node = next_[std::size_t(node) * classes_ + c];
        } else {
            int next = child(node, c);
            while (next < 0 && node != 0) {
                node = fail_[node];
                next = child(node, c);
            }
            node = next < 0 ? 0 : next;
        }
        // The first position where the winning keyword ends is where it is reported first.
        if (bestAt[node] < best) {
            best = bestAt[node];
            hit.keyword = best;
            hit.start = i + 1 - keywords_[best].size();
            if (best == 0) break;
        }
    }
    return hit;
}

}  // namespace receive
