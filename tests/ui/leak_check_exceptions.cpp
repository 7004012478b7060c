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

// The leak check's own reading of the thread-local blocks that dlopen'ed libraries (Qt's image
// plugins and their codecs) allocate through __tls_get_addr records sizes it cannot trust on this
// C library, and its thread walk then faults at exit after a JPEG has been decoded. Not
// intercepting that call keeps the check working; those blocks are the libraries' own.
#ifdef TARNELL_LEAK_CHECK
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif
