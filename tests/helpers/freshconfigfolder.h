#pragma once

// The user's configuration folder of a test program is a fresh one, made
// before any window reads from it: what the windows keep there (column
// widths, the file dialog's history) stays the tests' own and never reaches
// the real ~/.config. Qt fixes the folder at its first use of QSettings, so
// a test file registers this before its tests run:
//   [[maybe_unused]] auto *const env =
//       ::testing::AddGlobalTestEnvironment(new FreshConfigFolder);

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class FreshConfigFolder : public ::testing::Environment {
public:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
  }
  static QString path() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }

private:
  QTemporaryDir m_dir;
};
