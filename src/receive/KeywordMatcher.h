#pragma once
#include <QString>
#include <QStringList>

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace receive {

// Finds, in one pass over a text, the keyword of lowest index that occurs in it and where it first
// occurs, whatever the number of keywords (an Aho–Corasick automaton over UTF-16 units).
class KeywordMatcher {
public:
    // Up to this many table entries (nodes × distinct keyword units), every move is one table look-up;
    // beyond it, moves follow the trie's edges and failure links.
    static constexpr std::size_t kDenseLimit = std::size_t(1) << 21;

    explicit KeywordMatcher(const QStringList& keywords,
                            std::size_t denseLimit = kDenseLimit);  // empty keywords never match

    struct Hit {
        int keyword = -1;     // index into the keyword list; -1 when none occurs
        qsizetype start = 0;  // first occurrence of that keyword, 0-based
    };
    Hit find(QStringView text) const;
    const QStringList& keywords() const { return keywords_; }
    bool dense() const { return !next_.empty(); }

private:
    int child(int node, quint32 unitClass) const;
    QStringList keywords_;
    // Each UTF-16 unit's class: 1 + its index among the distinct units of the keywords, 0 for a unit no
    // keyword holds (which always leads back to the root).
    std::vector<quint32> classOf_;
    std::size_t classes_ = 1;
    std::unordered_map<quint64, int> edges_;  // (node << 32 | class) → node
    std::vector<int> fail_;
    std::vector<int> best_;  // lowest keyword index ending at this node or any of its suffixes; INT_MAX for none
    std::vector<int> next_;  // node × classes_ + class → node, failures folded in; empty when too large
};

}  // namespace receive
