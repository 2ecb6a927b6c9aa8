#pragma once

// The window tests' main, as QTEST_MAIN, but a run with skipped cases and no failure ends as
// skipped: Qt Test itself returns 0 for it.
#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cstddef>
#include <cstdio>

#include "tests/support/skipped.h"

namespace klas::test {

// Runs TEST with the command line ARGC, ARGV (the toolkit's own options taken out); its
// output goes to a log of its own, which tells whether a case was skipped, and is then written
// out (under Wine 10, Qt Test's own writing to standard output arrived nowhere).
inline int runWindowTest(QObject* test, int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("log.txt"));
    args << QStringLiteral("-o") << log + QStringLiteral(",txt");
    const int failed = QTest::qExec(test, args);
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) return 1;
    const QByteArray text = file.readAll();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    std::fflush(stdout);
    if (failed != 0) return 1;
    return text.startsWith("SKIP   : ") || text.contains("\nSKIP   : ") ? kSkippedStatus : 0;
}

}  // namespace klas::test

#define KLAS_WINDOW_TEST_MAIN(TestObject)                  \
    int main(int argc, char** argv) {                      \
        QApplication app(argc, argv);                      \
        app.setAttribute(Qt::AA_Use96Dpi, true);           \
        TestObject tc;                                     \
        return klas::test::runWindowTest(&tc, argc, argv); \
    }
