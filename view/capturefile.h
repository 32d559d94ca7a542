#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

class QFile;

// The capture file: header, one write per chunk, trailer, and the periodic
// reopen that may move the capture to a new name. A file that cannot be
// opened leaves the capture writing nothing while no file is open. A write
// that fails (a full disk) ends the capture: what it wrote of the last chunk
// is cut away, so the file holds whole lines only, and error() says why.
// The open file is locked while it is written, so that another running
// monitor never removes, truncates or writes into it.
class CaptureFile {
public:
  explicit CaptureFile(QString directory); // directory ends with '/'
  ~CaptureFile();
  CaptureFile(const CaptureFile &) = delete;
  CaptureFile &operator=(const CaptureFile &) = delete;

  // The upper-cased name contains "[PLAIN]".
  static bool isPlain(const QString &name);
  // Not blank after trimming, and a name that stays in the folder.
  static bool isUsableName(const QString &name);
  QString pathFor(const QString &name) const;

  // Tagged: the file is replaced and gets the three header lines. Plain: an
  // existing file is appended to. An unusable name or a failed open leaves
  // no file open. Only regular files are written: a symbolic link (even one
  // to a file) or anything else at the path is never opened.
  void start(const QString &name, const QString &settings, const QDateTime &now);
  // A tagged capture onto a stream the program already holds (standard
  // output), for a reader that takes it line by line: each line ends with
  // "\n" alone and reaches the stream whole, in one write, as its chunk
  // passes. `fd` stays the caller's; the capture writes to a copy of it.
  void startStream(int fd, const QString &settings, const QDateTime &now);
  // "RX:" for side 0, "TX:" otherwise, then the text; plain names drop the
  // tags (and any tag inside the traffic) and write no line end.
  void writeChunk(const QString &name, int noEcr, const QByteArray &displayText);
  // Reopens under the current name. The old file is closed only once the
  // new one is open. Does nothing unless a capture was started and not
  // closed since.
  void commit(const QString &name);
  // Writes the trailer and closes the file; ends the capture.
  void close(const QDateTime &now);

  bool isOpen() const;
  QString openPath() const;
  // Why the capture ended by itself or the last open failed; empty when neither happened.
  QString error() const { return m_error; }
  // A write failed: the capture ended, and error() says why.
  bool failed() const { return m_failed; }

private:
  std::unique_ptr<QFile> openForAppend(const QString &path, bool replace);
  void write(const QByteArray &bytes);
  void failWrite(int error);
  QByteArray lineEnd() const;

  QString m_error;
  bool m_failed = false;
  qint64 m_size = 0; // of the open file, up to its last whole write

  QString m_directory;
  std::unique_ptr<QFile> m_file;
  QString m_path; // of the open file
  bool m_running = false;
  bool m_stream = false;
};
