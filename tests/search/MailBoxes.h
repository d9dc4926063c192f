#pragma once
#include "store/ProgramFolder.h"
#include "store/RecordFile.h"

#include <QString>

#include <gtest/gtest.h>

// Records written as the program writes them, for search fixtures.
inline int addMail(const store::ProgramFolder& folder, int mailbox, const QString& subject, const QString& from,
                   const QString& date, const QString& body) {
    store::Record r(store::kMailRecord);
    r.setText(store::fields::Subject, subject);
    r.setText(store::fields::From, from);
    r.setText(store::fields::Date, date);
    r.setText(store::fields::Body, body);
    auto n = folder.mailbox(mailbox).append(r);
    EXPECT_TRUE(n.ok()) << (n ? "" : qPrintable(n.error().message()));
    return n ? *n : 0;
}

inline int addSent(const store::ProgramFolder& folder, const QString& subject, const QString& to, const QString& date,
                   const QString& body) {
    store::Record r(store::kSentRecord);
    r.setText(store::fields::Subject, subject);
    r.setText(store::fields::To, to);
    r.setText(store::fields::Date, date);
    r.setText(store::fields::Body, body);
    auto n = folder.sentHistory().append(r);
    EXPECT_TRUE(n.ok()) << (n ? "" : qPrintable(n.error().message()));
    return n ? *n : 0;
}
