#pragma once

#include "capturefile.h"
#include "displaytable.h"
#include "displaytext.h"
#include "entrylengths.h"
#include "stampstate.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

// What becomes of every chunk once the relay has forwarded it, with or
// without windows: the display table translates it, a time stamp goes in
// front when one is due, and the display text goes to whoever shows it and
// to the capture file while a capture runs. It holds the table, the stamp
// state, the character limit and the capture; a window only subscribes.
class TrafficPipeline : public QObject {
  Q_OBJECT
public:
  static constexpr double kDefaultLimit = 25000;

  explicit TrafficPipeline(QObject *parent = nullptr);
  ~TrafficPipeline() override;

  // The configuration folder, ending with '/': where captures are written.
  void setDirectory(const QString &directory);
  QString directory() const { return m_directory; }

  DisplayTable &table() { return m_table; }
  const DisplayTable &table() const { return m_table; }
  StampState &stamp() { return m_stamp; }
  void setStampOn(bool on) { m_stampOn = on; }
  bool stampOn() const { return m_stampOn; }
  // The number of characters a view holds before it is emptied for the next
  // display text; the view applies it, since only it knows what it holds.
  void setLimit(double limit) { m_limit = limit; }
  double limit() const { return m_limit; }

  // Renders a chunk of `side` (0 device, anything else virtual) and captures
  // it; a chunk whose display text would be too long goes in parts. A time
  // stamp counts from `takenAt` (TimeOfDay), when the relay took the chunk;
  // without it, from now.
  void show(int side, const QByteArray &chunk);
  void show(int side, const QByteArray &chunk, qint64 takenAt);

  // The capture. Its name may change while it runs (plain mode and the file
  // are decided from the current name at every use).
  void setCaptureName(const QString &name) { m_captureName = name; }
  QString captureName() const { return m_captureName; }
  QString capturePath() const;
  bool captureOn() const { return m_captureOn; }
  // Starts a capture under the current name, the header holding `settings`.
  // A blank name, or one that would leave the folder, starts nothing: false.
  bool startCapture(const QString &settings, const QDateTime &now = QDateTime::currentDateTime());
  // A tagged capture onto `fd` (standard output) instead of a file; the
  // name stays what it was. False when the stream cannot be written.
  bool startStreamCapture(int fd, const QString &settings,
                          const QDateTime &now = QDateTime::currentDateTime());
  // Writes the trailer and closes the file; a capture that does not run is
  // left alone. The capture still counts as on until setCaptureOn(false).
  void closeCapture(const QDateTime &now = QDateTime::currentDateTime());
  void setCaptureOn(bool on);
  // Reopens the capture file under the current name.
  void commitCapture();
  // The file being written, for tests; null while none is open.
  const CaptureFile *captureFile() const { return m_file.get(); }

signals:
  // One display text, in the order the chunks came; emitted before it is
  // captured. It is made only when read, unless a capture runs.
  void displayed(int side, const DisplayText &displayText);
  void captureOnChanged(bool on);
  // A write to the capture failed (a full disk): the capture has ended, and
  // the file holds whole lines only. `reason` names the file and the error.
  void captureFailed(const QString &reason);

private:
  void checkCapture();

  DisplayTable m_table;
  // The lengths of m_table's entries as of m_measuredTable.
  std::shared_ptr<const DisplayTable::Entries> m_measuredTable;
  std::shared_ptr<const EntryLengths> m_lengths;
  StampState m_stamp;
  bool m_stampOn = false;
  double m_limit = kDefaultLimit;
  QString m_directory;
  QString m_captureName;
  std::unique_ptr<CaptureFile> m_file;
  bool m_captureOn = false;
};
