/*
 * Keeps published links by path; withdraw() acts only while the target given matches the one
 * published, so a link published again elsewhere keeps its lock.
 */
#include "linkregistry.h"

#include "linklock.h"

#include <utility>

void LinkRegistry::publish(const QString &linkPath, const QString &target,
                           std::shared_ptr<LinkLock> lock) {
  m_links.insert(linkPath, {target, std::move(lock)});
}

void LinkRegistry::withdraw(const QString &linkPath, const QString &target) {
  const auto known = m_links.find(linkPath);
  if (known == m_links.end() || known->target != target)
    return;
  known->lock->remove();
  m_links.erase(known);
}
