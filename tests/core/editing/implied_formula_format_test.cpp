// A formula typed into a cell shown in General takes the number format it implies, by the
// rules the engine applies to a formula it stores (the table both tests answer); a formatted
// cell keeps its own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "editing/CellCommit.h"
#include "editing/CellEntry.h"
#include "editing/ImpliedFormulaFormat.h"
#include "formatting/EntryLocale.h"
#include "implied_format_table.h"
#include "model/Workbook.h"
#include "package-reader/StylesImport.h"

namespace tarnell {
namespace {

// The first row formatted as the shared table has it, and a sheet "Rates" whose B2 is in euros.
Workbook impliedFormatBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  for (const implied_format_table::FormattedCell& formatted : implied_format_table::formatted_cells()) {
    Cell cell = sheet.cellAt(0, formatted.column - 1);
    CellStyle style;
    style.numberCode = formatted.code;
    style.format = classifyNumberFormat(formatted.code);
    cell.input = "2";
    cell.setStyle(style);
    sheet.setCell(0, formatted.column - 1, std::move(cell));
  }
  Sheet rates = defaultSheet();
  rates.id = "RATES";
  rates.name = "Rates";
  Cell euros;
  euros.input = "1.5";
  CellStyle style;
  style.format = "currency";
  style.numberCode = "\u20AC#,##0.00";
  euros.setStyle(style);
  rates.setCell(1, 1, std::move(euros));
  book.sheets.push_back(std::move(rates));
  return book;
}

// The style a commit of `typed` into a cell of the first sheet (J10) gives the cell.
CellStyle committedStyle(const Workbook& book, const std::string& typed, Address at = Address{9, 9}) {
  std::variant<CellCommitPlan, Refusal> planned = planCellCommit(book, nullptr, book.sheets[0].id, at, typed);
  if (const Refusal* refusal = std::get_if<Refusal>(&planned)) {
    ADD_FAILURE() << refusal->message;
    return {};
  }
  return std::get<CellCommitPlan>(planned).cell.style();
}

std::string shownCode(const CellStyle& style) {
  return showsGeneralFormat(style) ? "general" : style.numberCode.value_or("(" + style.format + ")");
}

TEST(ImpliedFormulaFormat, ATypedFormulaTakesTheFormatOfWhatItComputes) {
  setEntryLocale("en_US");
  const Workbook book = impliedFormatBook();
  struct Case {
    std::string typed;
    std::string format;
  };
  std::vector<Case> cases;
  for (const implied_format_table::Row& row : implied_format_table::rows()) cases.push_back({row.typed, row.format});
  // The entry locale's date, date and time, and currency forms; another sheet's cell; a formula
  // that does not parse.
  for (const Case& c : std::vector<Case>{{"=DATE(2026,12,17)", "m/d/yyyy"},
                                         {"=TODAY()-1", "m/d/yyyy"},
                                         {"=NOW()", "m/d/yyyy h:mm AM/PM"},
                                         {"=PMT(0.05/12,60,-20000)", "$#,##0.00"},
                                         {"=rates!B2*2", "\u20AC#,##0.00"},
                                         {"=A1+", "general"}})
    cases.push_back(c);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const CellStyle style = committedStyle(book, c.typed);
    EXPECT_EQ(shownCode(style), c.format);
    // The kind the style names is the one its code reads as, so the cell shows and saves alike.
    if (c.format != "general") EXPECT_EQ(style.format, classifyNumberFormat(*style.numberCode));
  }
}

TEST(ImpliedFormulaFormat, AFormattedCellKeepsItsOwnAndAPresetIsCarriedAsItIs) {
  setEntryLocale("en_US");
  Workbook book = impliedFormatBook();
  Sheet& sheet = book.sheets[0];
  // J10 shown as a number by the style controls (a preset without a code), K10 as text.
  for (const auto& [column, format, code] : {std::tuple{9, "number", std::optional<std::string>()},
                                             std::tuple{10, "general", std::optional<std::string>("@")}}) {
    Cell cell;
    CellStyle style;
    style.format = format;
    style.numberCode = code;
    cell.setStyle(style);
    sheet.setCell(9, column, std::move(cell));
  }
  EXPECT_EQ(committedStyle(book, "=E1+1").format, "number");
  Cell text = sheet.cellAt(9, 10);
  text.input = "=E1+1";
  applyImpliedFormulaFormat(text, book, sheet);
  EXPECT_EQ(text.style().numberCode, std::optional<std::string>("@"));
  // A formula over the preset cell takes the preset, shown as that cell shows it.
  const CellStyle preset = committedStyle(book, "='" + sheet.name + "'!J10*2", Address{9, 11});
  EXPECT_EQ(preset.format, "number");
  EXPECT_EQ(preset.numberCode, std::nullopt);
  // The probe's typed cells take the format as the window's commit does.
  ASSERT_TRUE(typeInto(book, sheet, Address{11, 0}, "=DATE(2026,12,17)").ok());
  EXPECT_EQ(sheet.cellAt(11, 0).style().numberCode, std::optional<std::string>("m/d/yyyy"));
}

}  // namespace
}  // namespace tarnell
