#include "shownview.h"

#include <QDir>
#include <QFile>
#include <QScrollBar>

#include <gtest/gtest.h>

// A test program of its own: Qt's thread pool, once started by anything in
// the process, would hide what the view does.

namespace {

// How many threads of this process Qt's thread pool runs.
int pooledThreads() {
  int count = 0;
  const QStringList tasks = QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString &task : tasks) {
    QFile name("/proc/self/task/" + task + "/comm");
    if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("Thread (pooled)"))
      ++count;
  }
  return count;
}

// A busy line refreshes the view every few tens of milliseconds, and each
// refresh of a view that follows the end repaints the scroll bar. Were its
// painting handed to Qt's thread pool (a tall gradient or pattern is), the
// windows' thread would wake the pool and wait for it at every refresh.
TEST(TrafficViewThreads, ATallViewAndItsScrollBarPaintWithoutQtsThreadPool) {
  ASSERT_EQ(pooledThreads(), 0);
  ShownView shown(QSize(400, 800));
  for (int i = 0; i < 20; ++i) {
    shown.view.appendText(QByteArray(4000, char('a' + i)), Qt::black);
    shown.view.scrollToEnd();
    shown.view.viewport()->repaint();
    shown.view.verticalScrollBar()->repaint();
  }
  EXPECT_GT(shown.view.verticalScrollBar()->maximum(), 0) << "the scroll bar has a slider to show";
  EXPECT_EQ(pooledThreads(), 0);
}

} // namespace
