#include "search/Tokenizer.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace search {
namespace {

// Bytes a UTF-8 character takes, from its first byte (a stray byte counts as one).
int charLength(unsigned char b) {
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 1;
}

bool cutByte(unsigned char b) { return b <= 0x20 || b == 0x7f; }

// The bytes of a character (up to four, none of them 0) as one number: a character is its number, a pair the first
// one's number above the second's, so the two kinds of key never meet in the set of tokens a text has given.
std::uint64_t charKey(const unsigned char* p, int length) {
    std::uint64_t k = 0;
    for (int i = 0; i < length; ++i) k = k << 8 | p[i];
    return k;
}

// The tokens one text has given so far: without positions a token counts once per row, so FTS5 is spared the
// repeats (most of a mail's pairs come back many times). Open addressing; emptied in one step per text.
class SeenTokens {
public:
    void clear() {
        if (++generation_ == 0) {
            std::fill(stamps_.begin(), stamps_.end(), 0);
            generation_ = 1;
        }
        count_ = 0;
    }
    // True the first time a key is offered since clear().
    bool insert(std::uint64_t key) {
        if (std::size_t(count_) * 2 >= keys_.size()) grow();
        const std::size_t mask = keys_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            if (stamps_[i] != generation_) {
                stamps_[i] = generation_;
                keys_[i] = key;
                ++count_;
                return true;
            }
            if (keys_[i] == key) return false;
        }
    }

private:
    static std::size_t hash(std::uint64_t k) {
        k ^= k >> 29;
        k *= 0xbf58476d1ce4e5b9ull;
        k ^= k >> 32;
        return std::size_t(k);
    }
    void grow() {
        std::vector<std::uint64_t> keys;
        std::vector<std::uint32_t> stamps;
        keys.swap(keys_);
        stamps.swap(stamps_);
        const std::size_t size = keys.empty() ? 4096 : keys.size() * 2;
        keys_.assign(size, 0);
        stamps_.assign(size, 0);
        const std::uint32_t old = generation_;
        generation_ = 1;
        count_ = 0;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (stamps[i] == old) insert(keys[i]);
    }
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> stamps_;
    std::uint32_t generation_ = 1;
    int count_ = 0;
};

struct Tokenizer {
    std::vector<int> starts;  // byte offsets of the characters of the current run, and its end
    SeenTokens seen;
};

int create(void*, const char**, int, Fts5Tokenizer** out) {
    *out = reinterpret_cast<Fts5Tokenizer*>(new Tokenizer);
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer* t) { delete reinterpret_cast<Tokenizer*>(t); }

int tokenize(Fts5Tokenizer* t, void* ctx, int flags, const char* text, int size,
             int (*token)(void*, int, const char*, int, int, int)) {
    auto& self = *reinterpret_cast<Tokenizer*>(t);
    auto& starts = self.starts;
    const bool query = (flags & FTS5_TOKENIZE_QUERY) != 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    if (!query) self.seen.clear();
    int i = 0;
    while (i < size) {
        while (i < size && cutByte(p[i])) ++i;
        starts.clear();
        while (i < size && !cutByte(p[i])) {
            starts.push_back(i);
            i = std::min(size, i + charLength(p[i]));
        }
        starts.push_back(i);
        const int chars = int(starts.size()) - 1;
        if (query) {
            // A term of one character is that character; a longer one is its pairs.
            if (chars == 1) {
                if (int rc = token(ctx, 0, text + starts[0], starts[1] - starts[0], starts[0], starts[1]);
                    rc != SQLITE_OK)
                    return rc;
            }
            for (int c = 0; c + 1 < chars; ++c) {
                if (int rc = token(ctx, 0, text + starts[c], starts[c + 2] - starts[c], starts[c], starts[c + 2]);
                    rc != SQLITE_OK)
                    return rc;
            }
            continue;
        }
        // Every character, and every pair of neighbours, once per text.
        std::uint64_t previous = 0;
        for (int c = 0; c < chars; ++c) {
            const int from = starts[c], mid = starts[c + 1];
            const std::uint64_t key = charKey(p + from, mid - from);
            if (self.seen.insert(key)) {
                if (int rc = token(ctx, 0, text + from, mid - from, from, mid); rc != SQLITE_OK) return rc;
            }
            if (c > 0) {
                const int start = starts[c - 1];
                if (self.seen.insert(previous << 32 | key)) {
                    if (int rc = token(ctx, 0, text + start, mid - start, start, mid); rc != SQLITE_OK) return rc;
                }
            }
            previous = key;
        }
    }
    return SQLITE_OK;
}

fts5_api* fts5Of(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
    sqlite3_bind_pointer(stmt, 1, reinterpret_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return api;
}

}  // namespace

int registerTokenizer(sqlite3* db) {
    fts5_api* api = fts5Of(db);
    if (!api) return SQLITE_ERROR;
    static fts5_tokenizer methods{create, destroy, tokenize};
    return api->xCreateTokenizer(api, "tarnwick_ngram", nullptr, &methods, nullptr);
}

}  // namespace search
