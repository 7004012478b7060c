// The nine exported calls. No exception crosses this boundary.
#include "tarnell_engine.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "frame.h"
#include "service.h"

namespace {

// Allocates with malloc because the caller hands the result to tarnell_calc_free, which ends in
// std::free; memory from new[] would not match.
char* copy_text(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  // The extra byte carries the terminating NUL: a two-character "{}" takes three bytes.
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// A text written in the C allocator's buffer already goes out as it is.
char* copy_text(tarnell::service::json::MallocText&& text) { return text.release(); }

// The return type of `work` picks the copy_text overload: a std::string is duplicated, while a
// MallocText temporary gives up its buffer without a copy.
template <typename Work>
char* export_text(Work&& work) {
  try {
    return copy_text(work());
  } catch (...) {
    // Building the error text allocates too, so it can throw again; this inner try keeps that
    // second exception from reaching the C caller.
    try {
      return copy_text(tarnell::service::error_text(tarnell::service::kStoppedMessage));
    } catch (...) {
      return nullptr;  // out of memory even for the error text
    }
  }
}

}  // namespace

extern "C" {

char* tarnell_calc_bytes(const uint8_t* request, size_t length) {
  // Capturing by reference is sound here because export_text runs the lambda before this call
  // returns.
  return export_text([&] { return tarnell::service::calc_bytes(request, length); });
}

char* tarnell_audit_bytes(const uint8_t* request, size_t length, const char* command) {
  return export_text([&] { return tarnell::service::audit_bytes(request, length, command); });
}

char* tarnell_cell_transform_bytes(const uint8_t* request, size_t length, const char* command) {
  return export_text([&] { return tarnell::service::cell_transform_bytes(request, length, command); });
}

char* tarnell_transform_bytes(const uint8_t* request, size_t length, const char* command) {
  return export_text([&] { return tarnell::service::transform_bytes(request, length, command); });
}

char* tarnell_conditional_bytes(const uint8_t* request, size_t length, const char* command) {
  return export_text([&] { return tarnell::service::conditional_bytes(request, length, command); });
}

char* tarnell_what_if_bytes(const uint8_t* request, size_t length, const char* command, void* context,
                            int (*cancelled)(void* context)) {
  return export_text([&] { return tarnell::service::what_if_bytes(request, length, command, context, cancelled); });
}

char* tarnell_calc_catalog(void) {
  return export_text([] { return tarnell::service::calc_catalog(); });
}

int32_t tarnell_chart_fit(const double* x, const double* y, size_t n, int32_t degree, double* out) {
  try {
    return tarnell::service::chart_fit(x, y, n, degree, out);
  } catch (...) {
    // There is no text to carry a message, so any exception becomes the header's "stopped" status.
    return 3;
  }
}

// A null `text` is harmless, since std::free ignores it.
void tarnell_calc_free(char* text) { std::free(text); }

}  // extern "C"
