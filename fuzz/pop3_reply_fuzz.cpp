// Feeds arbitrary bytes to the POP3 reply reader as a server would send them: the first byte picks
// the read size and the reply kinds, so boundaries and single/multi-line replies vary together.
#include "maillib/Pop3ReplyReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const qsizetype chunk = (control & 0x0f) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype total = qsizetype(size - 1);

    maillib::Pop3ReplyReader reader(4096);  // a small body limit so the limit path is reached
    int reply = 0;
    reader.begin(control & 0x10);
    for (qsizetype at = 0; at < total;) {
        const qsizetype n = qMin(chunk, total - at);
        auto state = reader.feed(QByteArrayView(bytes + at, n));
        at += n;
        // After each finished reply, start the next one, as a session does for its next command.
        while (state == maillib::Pop3ReplyReader::State::Done) {
            const QByteArray body = reader.takeBody();
            if (body.size() > 4096) __builtin_trap();
            if (!reader.ok() && !body.isEmpty()) __builtin_trap();  // -ERR never has a body
            (void)reader.statusText();
            ++reply;
            reader.begin((control >> (5 + reply % 3)) & 1);
            state = reader.feed({});
        }
        if (state == maillib::Pop3ReplyReader::State::Failed) {
            if (reader.error().isEmpty()) __builtin_trap();
            break;
        }
    }
    return 0;
}
