#pragma once
// Digests of protection passwords and their text form.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnell {

std::string sha256Hex(const std::array<std::uint8_t, 32>& digest);
std::array<std::uint8_t, 32> sha256Digest(std::string_view bytes);

}  // namespace tarnell
