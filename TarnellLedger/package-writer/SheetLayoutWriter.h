#pragma once
// The sheet layout an opened worksheet part carries outside its cells: default sizes, column
// widths and hidden columns, row heights and hidden rows, the view flags, frozen panes and
// merged cells. Each is compared with the baseline and written only where the two differ, so
// a part whose layout did not change keeps its bytes.
#include "model/Sheet.h"

namespace tarnell {

class ExcelSheetData;
class ExcelStyleWriter;

void writeWorksheetLayout(const Sheet& baseline, const Sheet& sheet, ExcelSheetData& data);

// The rows whose own style differs from the baseline's: a styled row gets its cell format
// (`s`, with customFormat), an unstyled one loses both.
void writeRowStyles(const Sheet& baseline, const Sheet& sheet, ExcelSheetData& data, ExcelStyleWriter& styles);

// The worksheet's `dimension`, once its cells are final: the range of the cells the part holds,
// written when cells changed, when the sheet moved, or when its cells now reach beyond the
// baseline's; a moved sheet left without cells gives an existing element "A1". Otherwise the
// element keeps its bytes.
void writeWorksheetDimension(const Sheet& baseline, bool cellsChanged, bool moved, ExcelSheetData& data);

}  // namespace tarnell
