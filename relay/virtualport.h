#pragma once

#include "linesettings.h"
#include "outputqueue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <memory>

class LinkLock;
class LinkRegistry;
class QSocketNotifier;
class QTimer;

// The virtual serial port: a pseudo-terminal whose slave side is published as
// a symbolic link for the application. The program keeps its own descriptor
// on the slave, so the master never sees end-of-file while the application
// is away, and watches the slave node to tell when the application opens or
// closes it and which baud rate and stop bits it sets.
class VirtualPort : public QObject {
  Q_OBJECT
public:
  static constexpr qsizetype kInputLimit = 64 * 1024;

  explicit VirtualPort(QObject *parent = nullptr);
  ~VirtualPort() override;

  // Creates the pseudo-terminal, makes it raw with the given settings and
  // publishes it at linkPath, holding the link's lock file while it stands.
  // Refuses (returns false) when something that is not ours and not stale
  // stands at linkPath.
  bool open(const QString &linkPath, const LineSettings &settings);
  void close();
  bool isOpen() const { return m_master >= 0; }

  // What the port has taken in but nobody has read yet, and what waits in the kernel.
  qint64 bytesWaiting() const;
  // What was taken from the kernel and not handed on yet; asks the kernel nothing.
  qint64 bytesTaken() const { return m_input.size() - m_handed; }
  // Everything taken in (handed on or not) and what the kernel holds; the
  // port keeps none of it.
  QByteArray readAll();
  // The bytes taken in and not handed on yet, after reading the kernel to
  // its end unless a notification just did. Valid until the port is read or
  // takeHanded() is called.
  QByteArrayView fresh();
  // The fresh bytes went on: they are kept for takeHanded().
  void handOn() { m_handed = m_input.size(); }
  void dropFresh();
  // What was handed on since the last call, as one chunk.
  QByteArray takeHanded();
  // While the application holds the port, what the slave cannot take yet
  // waits in the queue. While nobody holds it, nothing is kept for a later
  // application: what the pseudo-terminal does not take at once is dropped.
  void write(QByteArrayView data);
  qint64 pendingWrite() const;
  // Why the last open failed.
  QString lastError() const { return m_error; }

  QString slavePath() const { return m_slavePath; }
  QString linkPath() const { return m_linkPath; }
  bool applicationHasOpen() const { return m_appOpens > 0; }

  // While a notification is being handled: readyRead comes after each read,
  // and lookDone once the kernel has nothing more.
  bool isLooking() const { return m_looking; }

signals:
  void readyRead();
  void lookDone();
  // Queued bytes went out to the application: there is room again.
  void writeProgressed();
  void openClose(bool opened);
  void baudRateChanged(int baudRate);
  // Stop bits 0 (one) or 2 (two); parity 0 none, 1 odd, 3 mark, 4 space, as
  // far as the kernel lets them be seen on a pseudo-terminal (even looks like
  // none). A setting that did not change is -1, and so are the data bits,
  // which the kernel hides.
  void lineSettingsChanged(int stopBits, int parity, int dataBits);

private:
  bool createPty(const LineSettings &settings);
  // Whether our link may stand at linkPath, holding its lock if so.
  bool claimLinkPlace(const QString &linkPath, std::shared_ptr<LinkLock> &lock);
  bool publishLink(const QString &linkPath);
  void removeLink();
  void onReadable();
  void onInotify();
  void checkTermios();
  bool readPiece();
  void drainKernel();
  void roomAgain();
  bool fail(const QString &reason);
  void dropPending(const char *why);

  int m_master = -1;
  int m_slave = -1;
  int m_inotify = -1;
  int m_appOpens = 0;
  QString m_slavePath;
  QString m_linkPath;
  // Bytes taken from the kernel as soon as they arrive, so the application
  // never waits on a full pseudo-terminal buffer between two polls; at most
  // kInputLimit of them, after which the kernel holds the application back.
  // The first m_handed of them went on already and wait to be shown: the
  // kernel reads straight into this buffer, and a look's bytes stay in it
  // until takeHanded(), so none of them is copied on the way.
  QByteArray m_input;
  qsizetype m_handed = 0;
  // Set while readyRead is being delivered: the kernel was just read to the end.
  bool m_drained = false;
  bool m_looking = false;
  OutputQueue *m_out = nullptr;
  QString m_error;
  int m_lastBaud = -1;
  int m_lastStopCode = -1;
  int m_lastParityCode = -1;
  QSocketNotifier *m_readNotifier = nullptr;
  QSocketNotifier *m_inotifyNotifier = nullptr;
  QTimer *m_termiosTimer = nullptr;
  std::unique_ptr<LinkRegistry> m_published;
};
