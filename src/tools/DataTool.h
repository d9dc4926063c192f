#pragma once
#include <QStringList>

#include <cstdio>

// tarnwick-data: the command-line companion. Works on the program folder it lives in, or --folder DIR.
namespace tools {

struct Streams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    std::FILE* in = stdin;
};

// Writes one line of UTF-8 text and flushes it; false when it could not be written (errno says why).
bool printLine(std::FILE* f, const QString& line);
// For a command whose output is its result: says on `err` that standard output could not be written; exit 1.
int outputFailed(Streams io);

// Why a command found the data folder's receive lock taken: "a receive is running on this data folder" when a
// receive run (or a holder that names nobody) has it, else what holds it ("the data folder is in use by import
// (tarnwick-data, pid 1234)").
QString lockBusyText(const QString& holder);

// tarnwick-data: when the command line (`argv` as main() has it) names a mail command (receive, send, export,
// import, quarantine), becomes tarnwick-data-mail at once, before anything is set up that the mail tool would
// only set up again; returns only when that failed (exit code 2). -1: no mail command, or tarnwick-data-mail
// itself (which runs them); go on with runDataTool.
int becomeMailTool(int argc, char** argv);

// Runs one command line (without the program name); returns the exit code.
int runDataTool(const QStringList& args, const QString& defaultFolder, Streams io = {});

}  // namespace tools
