#pragma once
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

// A delivered mail as Python's email package reads it (tests/compose/decode_mail.py: subject, from, to,
// body, attachments with name and sha256, defects), ISO-2022-JP decoded as modern readers do. The system's
// Python by its path: a python3 found first on PATH may be a version manager's shim, half a second to start.
inline QJsonObject decodeWithPython(const QString& file) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TARNWICK_SOURCE_DIR "/tests/compose/decode_mail.py"), file});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}
