#pragma once
// The work behind each export, returning the result text (never throwing). exports.cpp
// turns these texts into the allocated C strings of the public interface.
#include <cstddef>
#include <cstdint>
#include <string>

#include "result/json_text.h"

namespace tarnell::service {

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
