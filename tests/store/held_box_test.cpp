// A box held open across a run of appends: records another program appends meanwhile stay and come first, a
// torn tail is cut, and a box moved, replaced or removed behind the program's back fails the next append and
// the flush, because the records are no longer in the box.
#include "store/Cp932.h"
#include "store/RecordFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>

using namespace store;

namespace {

Record heldMail(const QString& subject) {
    Record r(kMailRecord);
    r.setText(fields::Subject, subject);
    r.setText(fields::Body, subject + QStringLiteral(" body"));
    return r;
}

QStringList subjects(const QString& path) {
    QStringList out;
    const auto all = RecordFile(path, kMailRecord).readAll();
    for (const Record& r : all.value()) out << r.text(fields::Subject).trimmed();
    return out;
}

}  // namespace

TEST(HeldBox, AppendsAfterWhatAnOutsideWriterAddedAndCutsATornTail) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vbmdata10.data"));
    HeldBox box(RecordFile(path, kMailRecord));
    ASSERT_TRUE(box.open());
    EXPECT_TRUE(box.created());
    QList<int> told;
    const auto tell = [&](int n) { told << n; };
    ASSERT_EQ(*box.append(heldMail(QStringLiteral("a")), tell), 1);
    // Another program appends through the path while the box is held.
    ASSERT_EQ(*RecordFile(path, kMailRecord).append(heldMail(QStringLiteral("outside"))), 2);
    ASSERT_EQ(*box.append(heldMail(QStringLiteral("b")), tell), 3);
    // A partial record (an interrupted write of someone else) is no record: the next append writes over it.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(QByteArray(1000, 'x')), 1000);
    }
    ASSERT_EQ(*box.append(heldMail(QStringLiteral("c")), tell), 4);
    EXPECT_EQ(told, (QList<int>{1, 3, 4}));
    ASSERT_TRUE(box.sync());
    EXPECT_EQ(subjects(path), (QStringList{u"a"_qs, u"outside"_qs, u"b"_qs, u"c"_qs}));
    EXPECT_EQ(QFileInfo(path).size(), 4 * kMailRecord.length);

    HeldBox again(RecordFile(path, kMailRecord));
    ASSERT_TRUE(again.open());
    EXPECT_FALSE(again.created());
}

TEST(HeldBox, ABoxMovedReplacedOrRemovedMeanwhileFailsTheAppendAndTheFlush) {
    struct Case {
        const char* name;
        std::function<void(const QString& path)> change;
    } cases[] = {
        {"replaced by a new file", [](const QString& path) {
             QFile fresh(path + u".new"_qs);
             ASSERT_TRUE(fresh.open(QIODevice::WriteOnly));
             fresh.close();
             ASSERT_EQ(::rename(QFile::encodeName(path + u".new"_qs).constData(), QFile::encodeName(path).constData()), 0);
         }},
        {"moved away", [](const QString& path) { ASSERT_TRUE(QFile::rename(path, path + u".moved"_qs)); }},
        {"removed", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vbmdata3.data"));
        HeldBox box(RecordFile(path, kMailRecord));
        ASSERT_TRUE(box.open());
        ASSERT_TRUE(box.append(heldMail(QStringLiteral("first"))));
        ASSERT_TRUE(box.stillAtPath());
        c.change(path);
        EXPECT_FALSE(box.stillAtPath());
        const auto appended = box.append(heldMail(QStringLiteral("second")));
        ASSERT_FALSE(appended);
        EXPECT_EQ(appended.error().path, path);
        EXPECT_EQ(appended.error().reason, HeldBox::replacedReason());
        const auto synced = box.sync();
        ASSERT_FALSE(synced);
        EXPECT_EQ(synced.error().reason, HeldBox::replacedReason());
    }
}

// Fitting the bytes of an encoded text gives the very field that fitting the text gives: the record can take
// bytes made once for the work file.
TEST(Cp932Fit, EncodedBytesFitAsTheirTextDoes) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character of two units, stored as "・"
    const QList<QString> texts = {
        QString(),
        u"plain ascii text"_qs,
        u"会議の資料を送ります。"_qs,
        u"ｶﾀｶﾅ混じり、〜と－と①"_qs,
        u"a"_qs + emoji + u"b"_qs,
        QString(40, u'株'),
        u"x"_qs + QString(40, u'株'),
        QString(9, u'x') + emoji,
        u"trailing spaces   "_qs,
    };
    for (const QString& text : texts) {
        for (int width : {1, 2, 9, 10, 11, 19, 20, 21, 80}) {
            SCOPED_TRACE(text.toStdString() + " in " + std::to_string(width));
            QByteArray fromBytes(width, '\0');
            Cp932::fitEncodedInto(Cp932::encode(text), width, fromBytes.data());
            EXPECT_EQ(fromBytes, Cp932::fitField(text, width));
        }
    }
}
