#pragma once

// Starts the real pair of windows in a fresh configuration directory, on the
// offscreen platform. Only app tests include this header.

#include "analyse.h"
#include "dialogs.h"
#include "moniteur.h"
#include "portbox.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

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
    Dialogs::setInputHandler([this](QWidget *, const QString &, const QString &,
                                    const QString &) { return nextInput; });
  }

  // Tests may put files (a "Default.CFG") into the directory before starting.
  void start() {
    top = std::make_unique<Analyse>();
    top->load();
    m = top->moniteur();
  }

  void TearDown() override {
    top.reset();
    Dialogs::reset();
    QDir::setCurrent(previousDir);
  }

  QString path(const QString &name) const { return dir.path() + "/" + name; }

  QTemporaryDir dir;
  QString previousDir;
  std::unique_ptr<Analyse> top;
  Moniteur *m = nullptr;
  QList<QPair<QString, QString>> messages;
  std::optional<QString> nextInput;
};
