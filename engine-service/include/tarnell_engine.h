/* The calculation engine's only public interface. Every text-returning call gives back a
 * NUL-terminated UTF-8 JSON text that the caller must release with tarnell_calc_free; on
 * failure that text is {"error": "..."}, never a null pointer. Calls may run on several
 * threads at once; the calling thread needs at least 8 MiB of stack. */
#ifndef TARNELL_ENGINE_H
#define TARNELL_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define TARNELL_ENGINE_API __attribute__((visibility("default")))
#else
#define TARNELL_ENGINE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

TARNELL_ENGINE_API char* tarnell_calc_bytes(const uint8_t* request, size_t length);
TARNELL_ENGINE_API char* tarnell_audit_bytes(const uint8_t* request, size_t length, const char* command);
TARNELL_ENGINE_API char* tarnell_cell_transform_bytes(const uint8_t* request, size_t length, const char* command);
TARNELL_ENGINE_API char* tarnell_transform_bytes(const uint8_t* request, size_t length, const char* command);
TARNELL_ENGINE_API char* tarnell_conditional_bytes(const uint8_t* request, size_t length, const char* command);
TARNELL_ENGINE_API char* tarnell_what_if_bytes(const uint8_t* request, size_t length, const char* command,
                                               void* context, int (*cancelled)(void* context));
TARNELL_ENGINE_API char* tarnell_calc_catalog(void);
/* Least-squares polynomial fit for chart trendlines: 0 fitted, 1 invalid input, 2 no fit,
 * 3 stopped. `out` receives degree + 1 coefficients, constant term first, only on 0. */
TARNELL_ENGINE_API int32_t tarnell_chart_fit(const double* x, const double* y, size_t n, int32_t degree, double* out);
TARNELL_ENGINE_API void tarnell_calc_free(char* text);

#ifdef __cplusplus
}
#endif

#endif
