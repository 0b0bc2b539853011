// The main function of the desk's test programs: Qt Test's own, followed by a
// wait until the threads Qt started (the global thread pool's, which scale the
// pictures, and the test library's watchdog) have ended.
//
// Qt starts its threads detached, and at exit it deletes the thread-specific
// key under which a thread's data (152 bytes) is freed when the thread ends.
// Destroying the application stops those threads (the pool waits for its
// threads, the test library for its watchdog), but a stopped thread may still
// be on its way out: if it ends only after that key is gone, its data is never
// freed, and LeakSanitizer reports it at exit. Qt gives no handle to join
// them by, so the program waits until it runs on its main thread alone.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QtTest>

namespace printdesk::testing {

// Waits until the calling thread is the only thread of the process, at most
// `limitMs`; returns whether it is. At the limit it names the threads left on
// stderr.
bool AwaitOnlyThread(int limitMs = 10000);

}  // namespace printdesk::testing

#define PRINTDESK_TEST_MAIN_WITH(Application, TestObject)    \
  int main(int argc, char* argv[]) {                         \
    int result = 0;                                          \
    {                                                        \
      Application app(argc, argv);                           \
      app.setAttribute(Qt::AA_Use96Dpi, true);               \
      TestObject tc;                                         \
      result = QTest::qExec(&tc, argc, argv);                \
    }                                                        \
    printdesk::testing::AwaitOnlyThread();                   \
    return result;                                           \
  }

// In place of QTEST_MAIN (a QApplication) and QTEST_GUILESS_MAIN.
#define PRINTDESK_TEST_MAIN(TestObject) PRINTDESK_TEST_MAIN_WITH(QApplication, TestObject)
#define PRINTDESK_GUILESS_TEST_MAIN(TestObject) PRINTDESK_TEST_MAIN_WITH(QCoreApplication, TestObject)
