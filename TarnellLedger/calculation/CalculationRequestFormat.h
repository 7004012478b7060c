#pragma once
// The binary calculation request as the engine reads it, mirrored for the application's
// writer (the application may not include the engine's own headers). The values must stay
// equal to the engine's; a core test sends written requests through tarnell_calc_bytes.
//
// Layout (little-endian, sequential, nothing after the last field):
//   u32 protocol, text time zone, u32 date system, u32 sheet count, then per sheet:
//     text name; u32 cell count and per cell u32 row, u32 column, u32 kind,
//     [u32 width, u32 height for a legacy array], text; u32 merge count and per merge
//     u32 first row, u32 first column, u32 width, u32 height; u32 hidden row count and the rows
//   u32 name count, per name: text name, text formula, u32 scope, u32 hidden, text comment
//   text tables (a JSON array)
// A text is a u32 byte count followed by that many bytes of UTF-8.
#include <cstddef>
#include <cstdint>

namespace tarnell::calc_request {

inline constexpr std::uint32_t kProtocol = 6;
// The leading word of a request for the engine's kept models: the envelope of a command and,
// for "keep", an ordinary request after it.
inline constexpr std::uint32_t kKeptModelProtocol = 0x4B505431;

inline constexpr std::uint32_t kDateSystem1900 = 0;
inline constexpr std::uint32_t kDateSystem1904 = 1;

enum CellKind : std::uint32_t {
  kFormula = 0,
  kText = 1,
  kNumber = 2,
  kLogical = 3,
  kError = 4,
  kLegacyArray = 5,  // width and height follow the kind
};

inline constexpr std::uint32_t kWorkbookScope = 0xFFFFFFFFu;

inline constexpr std::size_t kMaxTextBytes = 1'000'000;
// The longest formula the engine calculates; a longer one is that cell's error.
inline constexpr std::size_t kMaxFormulaBytes = 16'384;
inline constexpr std::size_t kMaxRequestBytes = 100'000'000;
// The most cells with input a request may carry, all sheets together.
inline constexpr std::size_t kMaxRequestCells = 200'000;

// Rows and columns in the request are 1-based.
inline constexpr std::uint32_t kMaxRow = 100'000;
inline constexpr std::uint32_t kMaxColumn = 16'384;

}  // namespace tarnell::calc_request
