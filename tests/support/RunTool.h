#pragma once
#include "tools/DataTool.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

// `tarnwick-data` run in this process on a program folder, its output and errors caught.
struct ToolRun {
    int code;
    QString out, err;
    QByteArray outBytes;  // the output as written (mailbox files are not text)
};

// `input` is its standard input (empty: an empty one).
inline ToolRun runTool(const QStringList& args, const QString& programDir, const QByteArray& input = {}) {
    char *outBuf = nullptr, *errBuf = nullptr;
    size_t outLen = 0, errLen = 0;
    std::FILE* out = open_memstream(&outBuf, &outLen);
    std::FILE* err = open_memstream(&errBuf, &errLen);
    QByteArray in = input;
    std::FILE* inFile = in.isEmpty() ? nullptr : fmemopen(in.data(), size_t(in.size()), "r");
    if (!inFile) inFile = std::fopen("/dev/null", "r");
    const int code = tools::runDataTool(args, programDir, {out, err, inFile});
    std::fclose(out);
    std::fclose(err);
    std::fclose(inFile);
    ToolRun r{code, QString::fromUtf8(outBuf, qsizetype(outLen)), QString::fromUtf8(errBuf, qsizetype(errLen)),
              QByteArray(outBuf, qsizetype(outLen))};
    std::free(outBuf);
    std::free(errBuf);
    return r;
}
