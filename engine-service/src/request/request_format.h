#pragma once
// The wire format of the binary calculation request, as constants. The application writes the
// same format from its workbook; keep its writer's constants equal to these.
//
// Layout (little-endian, strictly sequential, no padding, nothing after the last field):
//   u32 protocol (kProtocol)
//   text time zone name
//   u32 date system (kDateSystem1900 or kDateSystem1904)
//   u32 sheet count, then per sheet:
//     text name
//     u32 cell count, then per cell:
//       u32 row, u32 column, u32 kind (CellKindTag)
//       [u32 width, u32 height]   only for kLegacyArrayFormula
//       text input
//     u32 merge count, then per merge: u32 first row, u32 first column, u32 width, u32 height
//     u32 hidden row count, then per hidden row: u32 row
//   u32 name count, then per name:
//     text name, text formula, u32 scope (sheet index or kWorkbookScope), u32 hidden, text comment
//   text tables (a JSON array of table objects; kNoTables when there are none)
// A text is a u32 byte count followed by that many bytes of UTF-8, without a terminator.
#include <cstdint>

namespace tarnell::service::request_format {

inline constexpr std::uint32_t kProtocol = 6;

inline constexpr std::uint32_t kDateSystem1900 = 0;
inline constexpr std::uint32_t kDateSystem1904 = 1;

// The kind field of a cell record. Any value not listed (0 by convention) is a formula or
// other input that the engine interprets as typed.
enum CellKindTag : std::uint32_t {
  kInput = 0,
  kText = 1,
  kNumber = 2,
  kBoolean = 3,
  kError = 4,
  kLegacyArrayFormula = 5,  // followed by width and height before the text
};

// Scope of a workbook-level defined name.
inline constexpr std::uint32_t kWorkbookScope = 0xFFFFFFFFu;

inline constexpr const char* kNoTables = "[]";

// Limits the engine enforces while decoding.
inline constexpr std::uint32_t kMaxTextBytes = 1'000'000;
inline constexpr std::uint32_t kMinSheets = 1;
inline constexpr std::uint32_t kMaxSheets = 100;
inline constexpr std::uint32_t kMaxCells = 200'000;             // all sheets together
inline constexpr std::uint32_t kMaxMergesPerSheet = 200'000;
inline constexpr std::uint32_t kMaxHiddenRowsPerSheet = 100'000;
inline constexpr std::uint32_t kMaxRow = 100'000;
inline constexpr std::uint32_t kMaxColumn = 16'384;
inline constexpr std::uint32_t kMaxNames = 10'000;

// Smallest encoded size of each record, used to bound what a count may claim.
inline constexpr std::uint32_t kMinCellRecordBytes = 16;   // row, column, kind, empty text
inline constexpr std::uint32_t kMergeRecordBytes = 16;
inline constexpr std::uint32_t kHiddenRowRecordBytes = 4;
inline constexpr std::uint32_t kMinNameRecordBytes = 20;   // three empty texts, scope, hidden

}  // namespace tarnell::service::request_format
