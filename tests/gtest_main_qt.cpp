#include <gtest/gtest.h>

#include <QApplication>

// Window and serial tests need a running QApplication; the offscreen platform
// lets them run where no display exists.
int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // The relay thread runs on the dispatcher the program gives it.
  if (!qEnvironmentVariableIsSet("QT_NO_THREADED_GLIB"))
    qputenv("QT_NO_THREADED_GLIB", "1");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
