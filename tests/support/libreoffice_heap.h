#pragma once
// How the tests start LibreOffice to read what they saved. At every start it allocates and frees
// picture buffers larger than glibc's bound for mapping memory apart, so each goes back to the
// kernel and is faulted in again: three quarters of a start's time went there. Kept in its heap
// (no separate mappings, no trimming), a start costs a half or less, and answers the same.
#include <string>

namespace testlibreoffice {

inline constexpr char kHeapVariable[] = "GLIBC_TUNABLES";
inline constexpr char kHeapTunables[] = "glibc.malloc.mmap_threshold=4294967295:glibc.malloc.trim_threshold=4294967295";
// The same as a shell assignment, to put before LibreOffice's command.
inline const std::string kHeapSetting = std::string(kHeapVariable) + "=" + kHeapTunables + " ";

}  // namespace testlibreoffice
