#pragma once
// The example workbook, "Monthly budget": built in code, so it opens without reading a file.
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kExampleSheetName = "Monthly budget";

Workbook makeExampleWorkbook();

}  // namespace tarnell
