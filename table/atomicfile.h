#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file's whole content so that a reader sees either the old file
// or the new one, never a mix: the new content goes to a temporary file in the
// same directory, reaches the disk, and is then renamed over the old name.
// A failure at any step leaves the old file untouched and removes the
// temporary file. A symbolic link at the path is replaced, not followed.
class AtomicFile {
public:
  static bool write(const QString &path, const QByteArray &content);

  // Makes every later write fail after this many bytes of content have gone
  // to the temporary file; a negative count turns the failure off.
  static void setFailAfterBytesForTest(qint64 bytes);
};
