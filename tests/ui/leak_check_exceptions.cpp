// Under the sanitizers the leak check covers the whole test process, the libraries the window
// uses included. The PDF library keeps allocations of its renderer, and its view registers a
// scroller that Qt keeps, until the process ends: not ours to free. OpenSSL, first called on a
// worker thread (the recovery store's one-shot digest), keeps that thread's state until the
// process ends; our code takes no OpenSSL object it must free.
#ifdef TARNELL_LEAK_CHECK
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libQt6Pdf.so\nleak:QScroller::grabGesture\nleak:libcrypto.so\n";
}
#endif
