#pragma once

#include "relayevent.h"
#include "side.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

// Writes a recording: JSON Lines (see RecordFormat), a self-describing first
// record, then one record per chunk and per event as they come, and the end
// record at stop(). Times never go back in the file: chunks and events are
// stamped at different places, and one stamped before the record ahead of
// it is written with that record's time. Records
// collect in a buffer that goes to the file once kFlushBytes have piled up
// and at the latest kFlushIntervalMs after the first of them, and at stop().
//
// A write that fails (a full disk) ends the recording at once: the file is
// cut back to its last whole line, the buffer is dropped, error() tells the
// file and the system's reason and failed() is emitted. Nothing here throws,
// and nothing waits on anything but the file system.
class RecordingWriter : public QObject {
  Q_OBJECT
public:
  static constexpr qsizetype kFlushBytes = 256 * 1024;
  static constexpr int kFlushIntervalMs = 500;

  struct Header {
    QString version;
    QString devicePort;
    QString virtualPort;
    QString settings;
  };

  explicit RecordingWriter(QObject *parent = nullptr);
  ~RecordingWriter() override;

  // Replaces the file at `path` (a regular file, never through a symbolic
  // link) and writes the first record. False, with error(), when it cannot.
  bool start(const QString &path, const Header &header, qint64 time);
  // `time` is in microseconds since the epoch; `from` is where the bytes came from.
  void writeData(Side from, const QByteArray &bytes, qint64 time);
  void writeEvent(const RelayEvent &event);
  // Writes what waits and the end record, and closes the file.
  void stop();

  bool isOn() const { return m_fd >= 0; }
  QString path() const { return m_path; }
  QString error() const { return m_error; }
  // Bytes in the file so far, whole lines only.
  qint64 written() const { return m_written; }
  qsizetype buffered() const { return m_buffer.size(); }

signals:
  // The recording ended by itself; `reason` names the file and the cause.
  void failed(const QString &reason);

private:
  qint64 inOrder(qint64 time);
  void append(const QByteArray &line);
  void appended(bool first);
  void flush();
  void fail(int error, qint64 partial);
  void closeFile();

  int m_fd = -1;
  QString m_path;
  QString m_error;
  QByteArray m_buffer;
  qint64 m_written = 0;
  qint64 m_lastTime = 0; // of the last record written
  QTimer m_flushTimer;
};
