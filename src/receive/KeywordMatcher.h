#pragma once
#include <QString>
#include <QStringList>

#include <unordered_map>
#include <vector>

namespace receive {

// Finds, in one pass over a text, the keyword of lowest index that occurs in it and where it first
// occurs, whatever the number of keywords (an Aho–Corasick automaton over UTF-16 units).
class KeywordMatcher {
public:
    explicit KeywordMatcher(const QStringList& keywords);  // empty keywords never match

    struct Hit {
        int keyword = -1;     // index into the keyword list; -1 when none occurs
        qsizetype start = 0;  // first occurrence of that keyword, 0-based
    };
    Hit find(QStringView text) const;
    const QStringList& keywords() const { return keywords_; }

private:
    int child(int node, char16_t c) const;
    QStringList keywords_;
    std::unordered_map<quint64, int> edges_;  // (node << 16 | unit) → node
    std::vector<int> fail_;
    std::vector<int> best_;  // lowest keyword index ending at this node or any of its suffixes; INT_MAX for none
};

}  // namespace receive
