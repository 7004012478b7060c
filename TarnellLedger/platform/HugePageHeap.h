#pragma once
// The heap in large pages. Opening a workbook of a few hundred thousand cells touches some
// hundred megabytes of fresh heap, and on a machine where each page fault is costly (a
// virtual machine above all) faulting it in 4 KiB at a time takes longer than the reading
// itself. The C library backs its heap with transparent huge pages only when told so as the
// process starts, so a program that wants it asks once, first thing in main, and is started
// again by the same executable with the setting in its environment.

namespace tarnell {

// Starts this executable again (same arguments, same process) with the allocator's huge-page
// setting, unless the environment already holds it or the program runs under a sanitizer.
// Returns only when nothing was started: the program then goes on as it is.
void restartWithHugePageHeap(char** argv);

}  // namespace tarnell
