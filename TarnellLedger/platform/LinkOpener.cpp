/*
 * Keeps the process's one link opener behind a mutex, so it can be installed and fetched from
 * different threads.
 */
#include "platform/LinkOpener.h"

#include <mutex>

namespace tarnell {

namespace {

std::mutex& linkOpenerLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<LinkOpener>& linkOpenerSlot() {
  static std::shared_ptr<LinkOpener> opener;
  return opener;
}

}  // namespace

std::shared_ptr<LinkOpener> linkOpener() {
  std::lock_guard<std::mutex> guard(linkOpenerLock());
  // The caller shares ownership: an opener replaced meanwhile lives until that caller lets go.
  return linkOpenerSlot();
}

void setLinkOpener(std::shared_ptr<LinkOpener> opener) {
  std::lock_guard<std::mutex> guard(linkOpenerLock());
  linkOpenerSlot() = std::move(opener);
}

}  // namespace tarnell
