#pragma once
// The offer after launch: when sessions that ended without saving left recovery copies, the
// first free workbook window (one showing no dialog) asks "Unsaved work is available", with
// Review (Recover Unsaved Workbooks) and Later. Without a free window it asks again every
// half second, for about 30 seconds.
#include <cstddef>
#include <functional>

class QWidget;

namespace tarnell {

// Counts the copies off the main thread, then offers them. `freeWindow` gives the workbook
// window to ask on, or null while none is free. Sessions that hold copies and still look alive
// are watched: when one ends having left copies (a killed instance the system had not yet
// ended when this one started), they are offered then.
void scheduleRecoveryOffer(std::function<QWidget*()> freeWindow);
void offerRecoveredWork(std::size_t copies, int attempt, std::function<QWidget*()> freeWindow);

}  // namespace tarnell
