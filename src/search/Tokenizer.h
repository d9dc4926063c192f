#pragma once

struct sqlite3;

namespace search {

// Registers the tokenizer "tarnwick_ngram" on a connection: text (already folded) is cut at ASCII blanks and
// control characters into runs; every character of a run starts a token of two characters, and the last one
// of a run stands alone, so a term of two characters or more is the phrase of its pairs and a term of one
// character is a prefix. In queries the lone last character is left out (a term does not end a run).
// Returns SQLite's result code.
int registerTokenizer(sqlite3* db);

// Whether the tokenizer cuts at this character (such a term cannot be looked up as a phrase).
inline bool cutsAt(char16_t c) { return c <= 0x20 || c == 0x7f; }

}  // namespace search
