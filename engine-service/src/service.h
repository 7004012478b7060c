#pragma once
// The work behind each export, returning the result text (never throwing). exports.cpp
// turns these texts into the allocated C strings of the public interface.
#include <cstddef>
#include <cstdint>
#include <string>

#include "result/json_text.h"

namespace tarnell::service {

// calc_bytes answers a kept-model envelope (kept/kept_models.h) before it decodes anything.
// audit_bytes, cell_transform_bytes, transform_bytes and what_if_bytes take the envelope
// {"use": id, "version": n} in place of the request: they work on that kept model, which they
// assume was built from the workbook the caller would send (for the transforms: no names,
// tables or formulas read with "@"), and answer {"kept":false,"fallback":reason} where it is
// not kept at that version or cannot stand for the workbook, so that the caller sends the
// workbook instead; either way the answer is the same.
json::MallocText calc_bytes(const std::uint8_t* request, std::size_t length);
std::string audit_bytes(const std::uint8_t* request, std::size_t length, const char* command);
std::string cell_transform_bytes(const std::uint8_t* request, std::size_t length, const char* command);
std::string transform_bytes(const std::uint8_t* request, std::size_t length, const char* command);
std::string conditional_bytes(const std::uint8_t* request, std::size_t length, const char* command);
std::string what_if_bytes(const std::uint8_t* request, std::size_t length, const char* command, void* context,
                          int (*cancelled)(void* context));
std::string calc_catalog();
std::int32_t chart_fit(const double* x, const double* y, std::size_t n, std::int32_t degree, double* out);

}  // namespace tarnell::service
