#pragma once
#include <QByteArray>
#include <QString>

// Byte-to-text decoding for mail. Japanese charsets all go through CP932 so that the
// characters Windows mail programs write ("①", "㈱", "髙", "～") come out and round-trip.
namespace maillib::charset {

// Decodes bytes labelled with a MIME charset. An empty, unknown or "us-ascii" label
// (often a lie) falls back to guess(). Undecodable bytes become U+FFFD.
QString decode(const QByteArray& bytes, const QByteArray& label);

// Unlabelled bytes: ISO-2022-JP when escape sequences are present, else UTF-8 when valid, else CP932.
QString guess(const QByteArray& bytes);

// Mostly-ASCII bytes such as a raw header or MIME body: guessed line by line so that one
// odd line cannot damage the rest.
QString guessByLine(const QByteArray& bytes);

QString fromCp932(const QByteArray& bytes);
QString fromIso2022Jp(const QByteArray& bytes);
QString fromEucJp(const QByteArray& bytes);

bool isValidUtf8(const QByteArray& bytes);

// NUL would cut the text short in the caller's NUL-terminated buffers: make it visible instead.
QString withoutNul(QString text);

}  // namespace maillib::charset
