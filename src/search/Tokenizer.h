#pragma once

struct sqlite3;

namespace search {

// Registers the tokenizer "tarnwick_ngram" on a connection: text (already folded) is cut at ASCII blanks and
// control characters into runs; every character of a run is a token, and so is every pair of neighbours, each
// given once per text (the index keeps no positions, so a repeat adds nothing). In queries a term of one
// character is that character, a longer one its pairs. Returns SQLite's result code.
int registerTokenizer(sqlite3* db);

// Whether the tokenizer cuts at this character (such a term cannot be looked up).
inline bool cutsAt(char16_t c) { return c <= 0x20 || c == 0x7f; }

}  // namespace search
