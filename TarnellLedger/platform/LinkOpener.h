#pragma once
// Handing a URL to the system (the browser, the mail program, the file's application). The
// window installs the system's opener at start; tests install one that records the URLs.
#include <memory>
#include <string>

namespace tarnell {

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // True when the system took the URL.
  virtual bool open(const std::string& url) = 0;
};

// The process's opener (null until one is installed: nothing can be opened then).
std::shared_ptr<LinkOpener> linkOpener();
void setLinkOpener(std::shared_ptr<LinkOpener> opener);

}  // namespace tarnell
