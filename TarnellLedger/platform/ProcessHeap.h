#pragma once
// How the program's heap behaves. Opening a workbook of a few hundred thousand cells touches some
// hundred megabytes of fresh heap, and on a machine where each page fault is costly (a virtual
// machine above all) faulting it in 4 KiB at a time takes longer than the reading itself. Two
// settings of the C library meet that, and it reads them only as the process starts, so a program
// that wants them asks once, first thing in main, and is started again by the same executable
// with the settings in its environment:
// - the heap is backed by transparent huge pages;
// - freed memory stays with the process for the next allocation instead of going back to the
//   system at once: an edit or a parse frees tens of megabytes and the next one asks for the same
//   again, and handing it back only to fault it in again page by page doubled such a step's time.
//   Blocks up to 32 MiB come from the heap for the same reason. What is kept is handed back by
//   `releaseFreedHeap`, which the window calls when the user pauses.

#include <string>

namespace tarnell {

// The allocator settings the program runs with, added to `tunables` (the environment's
// GLIBC_TUNABLES, possibly empty) where it does not name them already: a setting given by the
// user, in any form, stands. Returns the tunables unchanged when nothing is missing.
std::string applicationHeapTunables(const std::string& tunables);

// Starts this executable again (same arguments, same process) with the settings above, unless the
// environment already holds them or the program runs under a sanitizer. Returns only when nothing
// was started: the program then goes on as it is.
void restartWithApplicationHeap(char** argv);

// Hands the heap's free memory back to the system. Takes a few milliseconds on a large heap.
void releaseFreedHeap();

}  // namespace tarnell
