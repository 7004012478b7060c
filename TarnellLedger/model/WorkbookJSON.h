#pragma once
// The JSON form of the model (version 1 of the native workbook snapshot, recovery copies,
// the clipboard payload). Keys are the field names; optional fields are written only when
// present; on reading, a missing or null required key, a value of the wrong type or a
// number that does not fit its field fails the whole decode, and unknown keys are ignored.
// Decoded cell and run styles are interned (CellStyleStore).
//
// Reading is strict beyond that: duplicate keys in one object, nesting deeper than 512
// levels and text that is not UTF-8 are refused as malformed.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/FileError.h"
#include "model/Workbook.h"

namespace tarnell {

// The sentences of a failed decode, as the platform's decoder words them.
inline constexpr const char* kJSONMissingSentence = "The data couldn\u2019t be read because it is missing.";
inline constexpr const char* kJSONFormatSentence =
    "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
inline constexpr const char* kInvalidStructureEditSentence =
    "The workbook contains a damaged record of inserted or deleted rows or columns.";
inline constexpr const char* kJSONNonFiniteSentence = "The workbook holds a number that cannot be saved.";

// Whole values as JSON text. Defined for Address, MergeRange, CellStyle, BorderEdge,
// CellBorders, RichRun, Cell, Sheet, Workbook, ExcelSource, DefinedName, NamedCellStyle,
// ConditionalStyleRule, ConditionalThreshold, EditingProtection, CellNote, DrawingAnchor, DrawingOrigin,
// WorksheetScenarios, SpreadsheetTable, TableColumn, StructureEdit, WorkbookPivot, PivotAtom.
template <typename T>
Outcome<std::string> encodeJSON(const T& value);
template <typename T>
Outcome<T> decodeJSON(std::string_view text);

// The same on JSON values, for callers that embed model values in their own JSON.
template <typename T>
Outcome<nlohmann::json> toJSONValue(const T& value);
template <typename T>
Outcome<T> fromJSONValue(const nlohmann::json& value);

// Parses JSON text strictly (see above) without decoding it into a model type.
Outcome<nlohmann::json> parseStrictJSON(std::string_view text);
// The same for a workbook's text, counting the cells of its sheets as they are read: past
// `maxSheetCells` the parse stops at once with `tooManyCells`.
Outcome<nlohmann::json> parseStrictWorkbookJSON(std::string_view text, std::size_t maxSheetCells,
                                                const FileError& tooManyCells);
// Writes a JSON value compactly; numbers through the shared number text.
Outcome<std::string> writeJSON(const nlohmann::json& value);

// Reading a stored native workbook: decodes, then checks version 1, 1 to 100 sheets with
// distinct ids and names distinct without regard to case ("This workbook has an
// unsupported version or invalid sheets."), then each sheet's row and column counts, cell
// keys, widths, row heights and default sizes ("The workbook contains invalid cell coordinates
// or dimensions."), then every recorded row or column edit (a place from 0, 1 to 1,000 rows or
// columns, within the sheet), then the 200,000 stored cells of every workbook, then
// refuses a source record made by a newer model. Turning the result into a package-backed
// workbook is the document's step.
Outcome<Workbook> decodeNativeWorkbook(std::string_view text);
Outcome<void> checkSourceRevisions(const Workbook& workbook);

std::string base64Encode(const std::vector<std::uint8_t>& bytes);
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace tarnell
