#pragma once
#include <QCoreApplication>

// Qt's host name lookup wants an application object; gtest_main makes none, so tests that
// connect by name create one here, once per process.
inline void ensureQtApplication() {
    static int argc = 1;
    static char name[] = "tarnwick-test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}
