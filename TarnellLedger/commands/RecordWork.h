#pragma once
// The work of a record job: a new workbook made from a copy of the document's workbook and the
// shown sheet's id, or the one sentence of its failure. It runs off the main thread and checks
// the running job's cancellation at safe points.
#include <functional>
#include <string>
#include <variant>

#include "base/FileError.h"
#include "model/Workbook.h"

namespace tarnell {

using RecordWork = std::function<std::variant<Workbook, FileError>(Workbook book, const std::string& sheetID)>;

// The sentence of work that ended with an exception.
inline constexpr const char* kRecordJobStoppedMessage = "The operation stopped unexpectedly; the workbook is unchanged.";

}  // namespace tarnell
