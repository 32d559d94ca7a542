#pragma once

#include <QString>

// The lock file beside a published link (".COM1.lock" beside "COM1"). The
// program holds it with flock for as long as its link lives and records the
// link's target in it, so that a later run can tell a link left behind by a
// dead run of its own (lock free, same target) from anyone else's (no
// record, another target, or a lock that a live process holds).
class LinkLock {
public:
  explicit LinkLock(const QString &linkPath);
  // Releases the lock; the file stays.
  ~LinkLock();
  LinkLock(const LinkLock &) = delete;
  LinkLock &operator=(const LinkLock &) = delete;

  // Takes the lock without waiting. `create` makes the file when it is
  // missing. False when a live process holds it or the file cannot be used
  // (reason in error()).
  bool acquire(bool create);
  // The link target the file records; empty when it records none.
  QString recorded() const;
  bool record(const QString &target);
  // Removes the file, if it is still the one we locked, and releases it.
  void remove();
  QString error() const { return m_error; }
  QString path() const { return m_path; }

private:
  bool stillAtPath() const;
  void release();

  QString m_path;
  int m_fd = -1;
  QString m_error;
};
