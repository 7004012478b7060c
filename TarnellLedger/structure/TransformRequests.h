#pragma once
// The records of the engine's structural transform call (whole rows, columns and sheets): the
// operation sent, the reply read back, and the call itself with the ownership of its text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kNoReferenceTransformResult = "No reference transformation result.";

// A formula kept outside cells that must follow the change. Rows and columns count from 1.
struct ReferenceProbe {
  std::string key;
  std::string formula;  // always begins with "="
  std::int64_t sheet = 0;
  std::int64_t row = 1;
  std::int64_t column = 1;
  std::int64_t newRow = 1;
  std::int64_t newColumn = 1;
  // A defined name's text: its relative parts are offsets from the cell that uses it, which
  // the edit leaves; only its absolute parts follow.
  bool relativeFixed = false;
};

// Where a probe stands for one later line edit (1-based cells before and after it).
struct StepPosition {
  std::string key;
  std::int64_t row = 1;
  std::int64_t column = 1;
  std::int64_t newRow = 1;
  std::int64_t newColumn = 1;
};

// A further row or column edit of the same sheet, run after the ones before it in the same
// call. A probe named in `positions` moves between the cells given; one in `dropped` is no
// longer rewritten (its object is gone); any other stays at its last cell.
struct ReferenceStep {
  std::string action;
  std::int64_t at = 0;  // 1-based
  std::int64_t count = 0;
  std::vector<StepPosition> positions;
  std::vector<std::string> dropped;
};

// The command: "insert_rows", "delete_rows", "insert_columns", "delete_columns",
// "rename_sheet", "delete_sheet" or "duplicate_sheet"; `at` 1-based (0 for sheet actions).
struct ReferenceOperation {
  std::string action;
  std::int64_t sheet = 0;
  std::int64_t at = 0;
  std::int64_t count = 0;
  std::string name;
  std::vector<ReferenceProbe> probes;
  std::vector<ReferenceStep> then;  // line edits after the first, same sheet
};

struct ReferenceResult {
  struct Formula {
    std::int64_t sheet = 0;
    std::int64_t row = 0;
    std::int64_t column = 0;
    std::string input;
  };
  struct Probe {
    std::string key;
    std::string formula;
  };
  struct Name {
    std::string name;
    std::string formula;
    std::optional<std::int64_t> scope;
    bool hidden = false;
    std::string comment;
  };
  std::optional<std::string> error;
  std::optional<std::vector<std::string>> sheets;
  std::optional<std::vector<Formula>> cells;
  std::optional<std::vector<Probe>> probes;
  std::optional<std::vector<Name>> names;
};

// The workbook a structure or cell edit sends to the engine: a sheet that holds no cells (a
// chartsheet the guard let through) goes as an empty sheet of its name, so that the engine's
// sheet indexes are the workbook's, which every probe and reply names.
void keepSheetIndexesForTransform(Workbook& request);

// The JSON text of the operation (every key always written).
std::string encodeReferenceOperation(const ReferenceOperation& operation);
// The reply read strictly: a key of the wrong type, a required key missing or text that is not
// JSON fails with the decoder's sentence. A large reply names every rewritten formula, so a
// reply written exactly as the engine writes it (its members in its order, no spaces, only its
// own escapes) is read by a quick scanner; any other text, or anything the scanner is unsure
// of, is read again from its start by the streaming reader, which alone decides a refusal.
Outcome<ReferenceResult> decodeReferenceResult(const std::string& text);

// The structural transform export and the release of its texts; tests stand in their own.
struct TransformEngine {
  std::function<char*(const std::uint8_t* request, std::size_t length, const char* command)> transform;
  std::function<void(char* text)> release;
};
const TransformEngine& nativeTransformEngine();

// Calls the export with the request (null and 0 when empty) and the command; the reply text is
// copied and released at once. A null reply fails with "No reference transformation result.".
Outcome<std::string> requestStructuralTransform(const std::vector<std::uint8_t>& request, const std::string& command,
                                                const TransformEngine& engine = nativeTransformEngine());

}  // namespace tarnell
