// Table editor benchmark: the real pair of windows with one entry of 1 MiB.
// Prints the CPU share of one core that the windows' thread takes while that
// entry is selected and the text box has the focus (the caret blinking over
// it), and how long a grid click, a preset and a load take while the long
// cell is in view, and what a long paste costs. Usage: bench_tableeditor [entry bytes]

#include "analyse.h"
#include "configfile.h"
#include "presets.h"
#include "tablegrid.h"
#include "windowpart.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kSeconds = 10;
constexpr int kLongByte = 65;

// CPU time of the calling thread: the windows' thread, not the relay's.
double threadCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void runEventLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

template <typename F> double millisecondsOf(F &&action) {
  QElapsedTimer clock;
  clock.start();
  action();
  // What the action left for the screen is part of its cost.
  QApplication::processEvents();
  return double(clock.nsecsElapsed()) / 1e6;
}

void clickColumn(QTableWidget *grid, int column) {
  QTableWidgetItem *item = grid->item(TableGrid::TextRow, column);
  grid->scrollToItem(item);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(item).center());
}

TableEntries withLongEntry(TableEntries entries, qsizetype bytes) {
  QByteArray entry(bytes, 'x');
  for (qsizetype i = 0; i < bytes; i += 97)
    entry[i] = char('A' + i % 26);
  entries[kLongByte] = entry;
  return entries;
}

} // namespace

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  const qsizetype bytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024 * 1024;
  QTemporaryDir dir;
  Analyse top;
  top.load(dir.path());
  top.show();
  top.activateWindow();
  runEventLoop(200);
  TableGrid *grid = top.grid();
  grid->apply(withLongEntry(Presets::hex(), bytes));
  ConfigFile::save(dir.path() + "/Long.CFG", top.table().entries(), {});

  // Found once, so that no lookup is part of what is timed.
  auto *tableau = part<QTableWidget>(&top, "TABLEAU");
  auto *texte = part<QPlainTextEdit>(&top, "TEXTE");
  auto *modeHex = part<QPushButton>(&top, "MODE_HEX");
  clickColumn(tableau, kLongByte);
  texte->setFocus(Qt::MouseFocusReason);
  runEventLoop(500);
  const double before = threadCpuSeconds();
  runEventLoop(kSeconds * 1000);
  const double focused = (threadCpuSeconds() - before) / kSeconds * 100.0;

  const double neighbourClick = millisecondsOf([&] { clickColumn(tableau, kLongByte + 1); });
  const double longClick = millisecondsOf([&] { clickColumn(tableau, kLongByte); });
  const double preset = millisecondsOf([&] { modeHex->click(); });
  part<QComboBox>(&top, "NOM_CFG")->setEditText("Long");
  const double load = millisecondsOf([&] { top.LOAD_CONFIG(); });

  // Pastes into an empty entry: one the table takes, one beyond its bound.
  const auto paste = [&](qsizetype chars) {
    clickColumn(tableau, kLongByte + 2);
    texte->setFocus(Qt::MouseFocusReason);
    QApplication::clipboard()->setText(QString(chars, QLatin1Char('p')));
    return millisecondsOf([&] { QTest::keyClick(texte, Qt::Key_V, Qt::ControlModifier); });
  };
  const double pasteTaken = paste(bytes);
  const double pasteRefused = paste(2'200'000);

  std::printf("entry of %lld bytes selected, text box focused: windows' thread %.2f %% of a "
              "core over %d s\n",
              static_cast<long long>(bytes), focused, kSeconds);
  std::printf("grid click next to it: %.1f ms; on it: %.1f ms; preset: %.1f ms; load: %.1f ms\n",
              neighbourClick, longClick, preset, load);
  std::printf("paste of %lld characters: %.1f ms; of 2200000 (refused): %.1f ms\n",
              static_cast<long long>(bytes), pasteTaken, pasteRefused);
  top.unload();
  return 0;
}
