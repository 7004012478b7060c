#pragma once
// How the program's heap behaves. Opening a workbook of a few hundred thousand cells touches some
// hundred megabytes of fresh heap, and on a machine where each page fault is costly (a virtual
// machine above all) faulting it in 4 KiB at a time takes longer than the reading itself. Two
// settings of the C library meet that; the first it reads only as the process starts, so a
// program that wants it asks once, first thing in main, and is started again by the same
// executable with the settings in its environment (the second is set in the running heap):
// - the heap is backed by transparent huge pages, but only where the kernel hands them out without
//   making the faulting thread wait: where it is set to compact memory at the fault of a region
//   that asked for them (its usual setting), about one run in three of opening, calculating and
//   saving a large workbook spent 0.3 to 0.9 s in the kernel, against a steady 0.05 s with plain
//   pages. Commands on a warm heap were some 5 % faster with huge pages; a user waiting a second
//   to open a file is the worse trade;
// - freed memory stays with the process for the next allocation instead of going back to the
//   system at once: an edit or a parse frees tens of megabytes and the next one asks for the same
//   again, and handing it back only to fault it in again page by page doubled such a step's time.
//   Blocks up to 32 MiB come from the heap for the same reason. What is kept is handed back by
//   `releaseFreedHeap`, which the window calls when the user pauses.

#include <string>
#include <string_view>

namespace tarnell {

// Whether asking for huge pages costs no stall, given the text of the kernel's huge-page defrag
// setting (/sys/kernel/mm/transparent_hugepage/defrag, the chosen mode in brackets): only
// "defer" and "never" serve a region that asked for huge pages without compacting memory at the
// fault. An unreadable or empty text (a kernel without them) says no.
bool hugePagesComeWithoutStalls(std::string_view defragSetting);

// The allocator settings the program runs with, added to `tunables` (the environment's
// GLIBC_TUNABLES, possibly empty) where it does not name them already: a setting given by the
// user, in any form, stands (so huge pages can be asked for by hand). The heap asks for huge pages
// only when `hugePages` says so. Returns the tunables unchanged when nothing is missing.
std::string applicationHeapTunables(const std::string& tunables, bool hugePages);

// Whether the settings above need the program started again: only huge pages, asked for by the
// program (not named in `tunables`), are read at the start alone; the others a running heap takes.
bool applicationHeapNeedsRestart(const std::string& tunables, bool hugePages);

// Gives the heap the settings above, unless the environment already holds them or the program
// runs under a sanitizer: in the running process where it can take them all, else by starting
// this executable again (same arguments, same process) with them in its environment. Returns
// only when nothing was started: the program then goes on with its heap so set.
void restartWithApplicationHeap(char** argv);

// Hands the heap's free memory back to the system. Takes a few milliseconds on a large heap.
void releaseFreedHeap();

}  // namespace tarnell
