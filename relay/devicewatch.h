#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// Waits, through inotify, for a device path to appear again: a USB adapter
// plugged back in (/dev/ttyUSB0, or its /dev/serial/by-id link), or a link
// of the user's own made anew. The folders on the way may be gone too (the
// by-id folder goes with the last adapter), so the deepest folder that
// exists is watched, and the watch moves down as the missing ones come back.
class DeviceWatch : public QObject {
  Q_OBJECT
public:
  explicit DeviceWatch(QObject *parent = nullptr);
  ~DeviceWatch() override;

  // Starts watching for an absolute path; false (reason in `why`) if inotify refuses.
  bool watch(const QString &path, QString *why = nullptr);
  void stop();
  bool isWatching() const { return m_fd >= 0; }
  QString path() const { return m_path; }
  // The folder watched now.
  QString folder() const { return m_folder; }

signals:
  // Something happened to the path's name (created, moved in, permissions
  // changed) and the path exists now: worth an open.
  void appeared();

private:
  bool arm(QString *why);
  void onEvents();
  bool drain();

  int m_fd = -1;
  int m_wd = -1;
  QString m_path;
  QString m_folder;
  QString m_awaited; // the name in m_folder that leads to the path
  bool m_stale = false;
  QSocketNotifier *m_notifier = nullptr;
};
