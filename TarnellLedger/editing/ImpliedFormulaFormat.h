#pragma once
// The number format a typed formula implies, as the engine infers it for a formula it stores
// (common/formula_format.h): `=A2+30` over a date is a date, `=DATE(2026,12,17)` and `=TODAY()`
// are dates in the entry locale's short form, `=D2*2` over a currency is that currency,
// `=SUM(D2:D9)` takes the format of D2, PMT a currency and IRR a percentage. A cell whose format
// is General takes it when the formula is typed; a formatted cell keeps its own, and nothing
// later (a recalculation, a fill, a paste) applies it again.
#include <optional>
#include <string>
#include <string_view>

#include "formatting/EntryLocale.h"
#include "model/Cell.h"
#include "model/Workbook.h"

namespace tarnell {

// A cell style's number format: its kind as `CellStyle::format` names it and its code (none
// for a kind shown without one, as a preset of the style controls is).
struct ImpliedNumberFormat {
  std::string format;
  std::optional<std::string> numberCode;
  bool operator==(const ImpliedNumberFormat&) const = default;
};

// The format `formula` ("=" first) implies in a cell of `sheet`, a sheet of `book`, reading the
// formats of the cells it names; none for a formula that implies none or does not parse.
std::optional<ImpliedNumberFormat> impliedFormulaFormat(std::string_view formula, const Workbook& book,
                                                        const Sheet& sheet, const EntryLocale& locale = entryLocale());

// Whether a style shows its numbers in the General format.
bool showsGeneralFormat(const CellStyle& style);

// Gives `cell`, just typed as a formula into `sheet` of `book`, the format its formula implies
// when its style is General; any other cell, and a formula that implies nothing, stay as they are.
void applyImpliedFormulaFormat(Cell& cell, const Workbook& book, const Sheet& sheet,
                               const EntryLocale& locale = entryLocale());

}  // namespace tarnell
