#pragma once
// The system's link opener: QDesktopServices.
namespace tarnell {

// Installs it as the process's opener (platform/LinkOpener.h).
void installQtLinkOpener();

}  // namespace tarnell
