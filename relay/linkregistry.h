#pragma once

#include <QHash>
#include <QString>

#include <memory>

class LinkLock;

// The links a virtual port published, each with its target and the lock
// that marks it as ours, so that a reopen may replace them. Owned by the
// port that publishes: a second relay in the same process does not count
// the first one's links as its own, and its lock file tells it they are not.
class LinkRegistry {
public:
  struct Entry {
    QString target;
    std::shared_ptr<LinkLock> lock;
  };

  // The entry for `linkPath`; an empty one (no lock) when none was published.
  Entry find(const QString &linkPath) const { return m_links.value(linkPath); }
  void publish(const QString &linkPath, const QString &target, std::shared_ptr<LinkLock> lock);
  // Forgets the link when it still leads to `target`, removing its lock file.
  void withdraw(const QString &linkPath, const QString &target);

private:
  QHash<QString, Entry> m_links;
};
