#pragma once

// Starts the real pair of windows in a fresh configuration directory, on the
// offscreen platform. Only app tests include this header.

#include "analyse.h"
#include "deviceside.h"
#include "dialogs.h"
#include "moniteur.h"
#include "portbox.h"
#include "ptypair.h"
#include "relay.h"
#include "relayengine.h"
#include "waitfor.h"
#include "windowpart.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

class AppFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    previousDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    Dialogs::setMessageHandler([this](QWidget *, const QString &title, const QString &text) {
      messages.append({title, text});
    });
    Dialogs::setInputHandler(
        [this](QWidget *, const QString &, const QString &, const QString &) { return nextInput; });
  }

  // Tests may put files (a "Default.CFG") into the directory before starting.
  void start() {
    top = std::make_unique<Analyse>();
    top->load();
    m = top->moniteur();
    settle();
  }

  // Lets the relay thread carry out what the windows asked of it, and the
  // windows take in what it reported, including what that asks in turn.
  void settle() {
    for (int round = 0; round < 3; ++round)
      top->relay()->sync();
  }

  // Runs `look` on the relay thread with the engine and answers its result.
  template <typename F> auto inEngine(F &&look) { return top->relay()->inspect(look); }
  bool deviceOpen() {
    return inEngine([](RelayEngine *e) { return e->deviceSide()->isOpen(); });
  }
  PortStatus shown(Side side) const { return m->status(side); }

  void TearDown() override {
    app.reset();
    top.reset();
    Dialogs::reset();
    QDir::setCurrent(previousDir);
  }

  QString path(const QString &name) const { return dir.path() + "/" + name; }

  // The device side becomes a pseudo-terminal pair held by the test (`device`).
  void connectDevice() {
    device = std::make_unique<TestTty>(TestTty::createPair());
    ASSERT_TRUE(device->isValid());
    m->setBoxText(part<PortBox>(m, "INP_COMM"), device->slavePath());
    settle();
    ASSERT_EQ(shown(Side::Device).caption, "PORT OPEN");
  }

  // A test application (`app`) opens the virtual port. Its open reopens the
  // device side; this returns once that is over.
  void openApplication() {
    QSignalSpy openClose(top->relay(), &Relay::applicationOpenClose);
    app = std::make_unique<TestTty>(TestTty::openPath(path("COM1")));
    ASSERT_TRUE(app->isValid());
    // The report of an earlier close may still be on its way: only an open counts.
    ASSERT_TRUE(waitFor([&] {
      return std::any_of(openClose.begin(), openClose.end(),
                         [](const QList<QVariant> &args) { return args.at(0).toBool(); });
    }));
    settle();
  }

  // The tagged traffic lines of a capture file, without their line ends.
  QList<QByteArray> captureTrafficLines(const QString &name) {
    QFile file(path(name + ".TXT"));
    if (!file.open(QIODevice::ReadOnly))
      return {};
    QList<QByteArray> lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
      if (line.startsWith("RX:") || line.startsWith("TX:"))
        lines.append(line.chopped(line.endsWith('\r') ? 1 : 0));
    }
    return lines;
  }

  QTemporaryDir dir;
  QString previousDir;
  std::unique_ptr<Analyse> top;
  Moniteur *m = nullptr;
  QList<QPair<QString, QString>> messages;
  std::optional<QString> nextInput;
  std::unique_ptr<TestTty> device;
  std::unique_ptr<TestTty> app;
};
