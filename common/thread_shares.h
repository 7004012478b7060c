#pragma once
// Work split into shares that run side by side, for the engine and the application alike: the
// calling thread takes the first share, and every other share gets a thread of its own where
// the system gives one.
#include <cstddef>
#include <functional>

namespace tarnell {

// How many shares work of `items` items is split into: one below `sharedFrom` items, else up
// to `most`, and no more than the machine runs at once.
unsigned threadShareCount(std::size_t items, std::size_t sharedFrom, unsigned most);

// Calls `work(index, onCallingThread)` once for every index below `shares` and returns when all
// are done. Share 0 runs on the calling thread, last; the others each on a thread of their own,
// or on the calling thread too, before share 0, when the system gives no more threads. `work`
// must not throw on another thread. When it throws on the calling thread, `stopping` is called
// (to ask the other shares to end early), the other shares are waited for, and the exception
// goes on.
void runInThreadShares(unsigned shares, const std::function<void(unsigned index, bool onCallingThread)>& work,
                       const std::function<void()>& stopping = {});

}  // namespace tarnell
