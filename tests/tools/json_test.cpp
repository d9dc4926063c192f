// The JSON strings the commands print: what must be escaped is, everything else goes through as it is, and the
// result reads back as the text it came from.
#include "tools/Json.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

TEST(Json, StringsAreEscapedWhereJsonRequiresAndReadBackAsTheyWere) {
    const struct {
        QString text;
        const char* json;
    } cases[] = {
        {QStringLiteral("御見積書のご送付"), "\"御見積書のご送付\""},
        {QStringLiteral("山田 <yamada@example.jp>"), "\"山田 <yamada@example.jp>\""},
        {QStringLiteral("say \"hi\""), "\"say \\\"hi\\\"\""},
        {QStringLiteral("C:\\mail\\"), "\"C:\\\\mail\\\\\""},
        {QStringLiteral("a\r\nb\tc"), "\"a\\r\\nb\\tc\""},
        {QString(QChar(0x01)) + QChar(0x1f) + QChar(0x7f), "\"\\u0001\\u001f\x7f\""},
        {QString(), "\"\""},
    };
    for (const auto& c : cases) {
        QString out = QStringLiteral("[");
        tools::appendJson(out, c.text);
        EXPECT_EQ(out.mid(1), QString::fromUtf8(c.json)) << c.json;
        out += u']';
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(out.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
        EXPECT_EQ(doc.array().at(0).toString(), c.text);
    }
}

}  // namespace
