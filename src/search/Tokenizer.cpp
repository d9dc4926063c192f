#include "search/Tokenizer.h"

#include <sqlite3.h>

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

struct Tokenizer {
    std::vector<int> starts;  // byte offsets of the characters of the current run, and its end
};

int create(void*, const char**, int, Fts5Tokenizer** out) {
    *out = reinterpret_cast<Fts5Tokenizer*>(new Tokenizer);
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer* t) { delete reinterpret_cast<Tokenizer*>(t); }

int tokenize(Fts5Tokenizer* t, void* ctx, int flags, const char* text, int size,
             int (*token)(void*, int, const char*, int, int, int)) {
    auto& starts = reinterpret_cast<Tokenizer*>(t)->starts;
    const bool query = (flags & FTS5_TOKENIZE_QUERY) != 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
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
        for (int c = 0; c < chars; ++c) {
            const bool last = c + 1 == chars;
            if (last && query && chars > 1) break;
            const int from = starts[c], to = starts[last ? c + 1 : c + 2];
            if (int rc = token(ctx, 0, text + from, to - from, from, to); rc != SQLITE_OK) return rc;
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
