/*
 * Sets up the single QApplication the widget tests share: the offscreen platform unless one is
 * set, a fixed application font, and Qt's Japanese base translations when they load. The test
 * filter from selectTestsOfFile is applied before RUN_ALL_TESTS.
 */
#include "support/TestFileFilter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

// The widget tests share one QApplication, set up as the program sets itself up.
int main(int argc, char** argv) {
    // A platform already given in the environment is kept; only an unset or empty one becomes
    // offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("IPAGothic"), 9));
    QTranslator translator;
    if (translator.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&translator);
    ::testing::InitGoogleTest(&argc, argv);
    // A failed filter setup ends the run with exit code 1 before any test runs.
    if (!selectTestsOfFile()) return 1;
    return RUN_ALL_TESTS();
}
