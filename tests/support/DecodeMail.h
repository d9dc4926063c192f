#pragma once
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

// A delivered mail as Python's email package reads it (tests/compose/decode_mail.py: subject, from, to,
// body, attachments with name and sha256, defects), ISO-2022-JP decoded as modern readers do.
inline QJsonObject decodeWithPython(const QString& file) {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral(TARNWICK_SOURCE_DIR "/tests/compose/decode_mail.py"), file});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}
