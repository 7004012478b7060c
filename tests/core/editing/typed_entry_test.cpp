// What a person types is what the cell holds: amounts, percentages, dates and times typed in
// the entry locale are numbers with the format their typing implies, through the whole path
// (commit, the engine's calculation, the saved file, the file opened again, and another
// program's reading of it). Texts that only look numeric stay texts.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "calculation/FormulaEngine.h"
#include "common/local_calendar.h"
#include "common/number_text.h"
#include "common/typed_number.h"
#include "conditional/ValidationRules.h"
#include "editing/CellCommit.h"
#include "editing/CellEntry.h"
#include "editing/TypedEntry.h"
#include "formatting/EntryLocale.h"
#include "model/ValidationRecord.h"
#include "package-writer/SavePipeline.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

// Each locale's table is read with its own entry locale; the process goes back to en_US after.
class TypedEntryLocale {
 public:
  explicit TypedEntryLocale(const char* identifier) { setEntryLocale(identifier); }
  ~TypedEntryLocale() { setEntryLocale("en_US"); }
};

struct TypedCase {
  const char* typed;
  std::string holds;   // the cell's value: "number 1234.5", "text 1.2.3", "bool TRUE", "error #N/A"
  const char* format;  // its number-format code, "" for General
  std::string sum;     // =SUM over the cell
  int count;           // =COUNT over the cell
};

// Today, as the tables type their entries: 1 July 2019 at noon UTC, in 2019 in every zone.
constexpr std::int64_t kTypedToday = 1'561'982'400'000;

// "number " and the serial of a day of 2019, the year of kTypedToday: what a date typed
// without a year holds.
std::string typedThisYear(unsigned month, unsigned day) {
  const std::int64_t serial =
      typed_number::days_from_civil(2019, month, day) - typed_number::days_from_civil(1899, 12, 30);
  return "number " + std::to_string(serial);
}

// A value as the table writes it; numbers by their shortest text.
std::string typedDescribe(const Value& value) {
  if (const auto* n = std::get_if<Value::Number>(&value.kind)) return "number " + number_text::shortest(n->value);
  if (const auto* t = std::get_if<Value::Text>(&value.kind)) return "text " + t->value;
  if (const auto* b = std::get_if<Value::Bool>(&value.kind)) return std::string("bool ") + (b->value ? "TRUE" : "FALSE");
  if (const auto* e = std::get_if<Value::Error>(&value.kind)) return "error " + e->code;
  return "blank";
}

// 5 March 2024 is serial 45356, 15 March 2026 46096; 3:45 PM is 0.65625 of a day, 14:30 0.6041666...
const std::vector<TypedCase> kEnglishCases = {
    {"1,234.50", "number 1234.5", "#,##0.00", "number 1234.5", 1},
    {"12%", "number 0.12", "#,##0%", "number 0.12", 1},
    {"12.5%", "number 0.125", "#,##0.00%", "number 0.125", 1},
    {"$12.50", "number 12.5", "$#,##0.00", "number 12.5", 1},
    {"-$5", "number -5", "$#,##0", "number -5", 1},
    {"12\xE2\x82\xAC", "number 12", "#,##0\xE2\x82\xAC", "number 12", 1},
    {"(1,234.50)", "number -1234.5", "#,##0.00", "number -1234.5", 1},
    {"1.5E+3", "number 1500", "0.00E+00", "number 1500", 1},
    {"2024-03-05", "number 45356", "yyyy-mm-dd", "number 45356", 1},
    {"3/5/2024", "number 45356", "m/d/yyyy", "number 45356", 1},
    {"3:45 PM", "number 0.65625", "h:mm AM/PM", "number 0.65625", 1},
    {"14:30:15", "number 0.6043402777777778", "h:mm:ss", "number 0.6043402777777778", 1},
    {"2024-03-05 14:30", "number 45356.604166666664", "yyyy-mm-dd h:mm", "number 45356.604166666664", 1},
    {"3/5/2024 3:45 PM", "number 45356.65625", "m/d/yyyy h:mm AM/PM", "number 45356.65625", 1},
    {"Mar 15, 2026", "number 46096", "mmm dd, yyyy", "number 46096", 1},
    {"March 15, 2026", "number 46096", "mmmm dd, yyyy", "number 46096", 1},
    {"15 Mar 2026", "number 46096", "dd mmm yyyy", "number 46096", 1},
    {"15-Mar-2026", "number 46096", "dd-mmm-yyyy", "number 46096", 1},
    {"5-mar-26", "number 46086", "d-mmm-yy", "number 46086", 1},
    {"15-Mar", typedThisYear(3, 15), "dd-mmm", typedThisYear(3, 15), 1},
    {"3/15", typedThisYear(3, 15), "m/dd", typedThisYear(3, 15), 1},
    {"Feb 30, 2026", "text Feb 30, 2026", "", "number 0", 0},
    {"1.50", "number 1.5", "", "number 1.5", 1},
    {"1.2.3", "text 1.2.3", "", "number 0", 0},
    {"12-ab", "text 12-ab", "", "number 0", 0},
    {"1,2,3", "text 1,2,3", "", "number 0", 0},
    {"TRUE", "bool TRUE", "", "number 0", 0},
    {"#N/A", "error #N/A", "", "error #N/A", 0},
    {"'12%", "text 12%", "", "number 0", 0},
    {"1e400", "text 1e400", "", "number 0", 0},
};

const std::vector<TypedCase> kGermanCases = {
    {"1.234,50", "number 1234.5", "#,##0.00", "number 1234.5", 1},
    {"12%", "number 0.12", "#,##0%", "number 0.12", 1},
    {"12,5%", "number 0.125", "#,##0.00%", "number 0.125", 1},
    {"12,50 \xE2\x82\xAC", "number 12.5", "#,##0.00\xE2\x82\xAC", "number 12.5", 1},
    {"$12,50", "number 12.5", "$#,##0.00", "number 12.5", 1},
    {"(1.234,50)", "number -1234.5", "#,##0.00", "number -1234.5", 1},
    {"1,5E+3", "number 1500", "0.00E+00", "number 1500", 1},
    {"2024-03-05", "number 45356", "yyyy-mm-dd", "number 45356", 1},
    {"5.3.2024", "number 45356", "d.m.yyyy", "number 45356", 1},
    {"05.03.2024 15:45", "number 45356.65625", "dd.mm.yyyy h:mm", "number 45356.65625", 1},
    {"15:45", "number 0.65625", "h:mm", "number 0.65625", 1},
    {"15. M\xC3\xA4rz 2026", "number 46096", "dd. mmmm yyyy", "number 46096", 1},
    {"15-M\xC3\xA4r-2026", "number 46096", "dd-mmm-yyyy", "number 46096", 1},
    {"15. M\xC3\xA4r", typedThisYear(3, 15), "dd. mmm", typedThisYear(3, 15), 1},
    {"15.3.", typedThisYear(3, 15), "dd.m.", typedThisYear(3, 15), 1},
    {"Mar 15, 2026", "text Mar 15, 2026", "", "number 0", 0},
    {"3:45 PM", "number 0.65625", "h:mm AM/PM", "number 0.65625", 1},
    {"1.5", "number 1.5", "", "number 1.5", 1},
    {"1.2.3", "text 1.2.3", "", "number 0", 0},
    {"12-ab", "text 12-ab", "", "number 0", 0},
    {"1,2,3", "text 1,2,3", "", "number 0", 0},
    {"TRUE", "bool TRUE", "", "number 0", 0},
    {"#N/A", "error #N/A", "", "error #N/A", 0},
    {"'12%", "text 12%", "", "number 0", 0},
    {"1e400", "text 1e400", "", "number 0", 0},
};

// Commits `text` into the cell as the editor's Return does; a refusal fails the test.
void typedCommit(Workbook& book, Address at, const std::string& text) {
  std::variant<CellCommitPlan, Refusal> planned = planCellCommit(book, nullptr, book.sheets[0].id, at, text);
  const Refusal* refused = std::get_if<Refusal>(&planned);
  ASSERT_EQ(refused, nullptr) << text << ": " << (refused ? refused->message : "");
  CellCommitPlan& plan = std::get<CellCommitPlan>(planned);
  if (!plan.unchanged) {
    ASSERT_TRUE(book.sheets[0].setCell(at.row, at.col, std::move(plan.cell)));
  }
  book.sheets[0].rowCount = std::max(book.sheets[0].rowCount, at.row + 1);
  book.sheets[0].columnCount = std::max(book.sheets[0].columnCount, at.col + 1);
}

// A reopened cell's value as stored (an error code, else what its input reads as).
Value typedStoredValue(const Cell& cell) {
  if (cell.errorCode()) return Value::error(*cell.errorCode());
  return literalInputValue(cell.input);
}

// A typed workbook calculated by the engine, saved, and opened again from the saved file.
class TypedRoundTrip {
 public:
  explicit TypedRoundTrip(const Workbook& book) : book_(book), engine_([book] { return book; }) {}
  // False (with a test failure) when the calculation, the save or the reopening failed.
  bool run(const char* fileName) {
    engine_.calculateNow();
    EXPECT_TRUE(engine_.prepared()) << engine_.calculationWarning().value_or("");
    file_ = folder_.path() / fileName;
    const Outcome<void> saved = saveWorkbook(book_, file_);
    EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error().message);
    if (!engine_.prepared() || !saved.ok()) return false;
    Outcome<Workbook> reopened = importSavedPackage(file_);
    EXPECT_TRUE(reopened.ok()) << (reopened.ok() ? "" : reopened.error().message);
    if (!reopened.ok()) return false;
    reopened_ = std::move(reopened.value());
    return true;
  }
  // A cell's calculated value (its stored value when the engine gave none).
  Value calculated(std::int64_t row, std::int64_t col) const {
    const CalculatedCell* found = engine_.prepared()->find(CellKey{book_.sheets[0].id, Address{row, col}});
    return found ? found->value : typedStoredValue(book_.sheets[0].cellAt(row, col));
  }
  const Sheet& reopened() const { return reopened_.sheets.at(0); }
  const std::filesystem::path& file() const { return file_; }
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  const Workbook& book_;
  FormulaEngine engine_;
  savetest::ScratchFolder folder_;
  std::filesystem::path file_;
  Workbook reopened_;
};

// A number LibreOffice wrote equals the expected one. It writes 15 significant digits, and
// percentages, dates and times as it shows them in its US English ("12.5%", "03/05/2024",
// "03:45:00 PM"): those are read back as typed in en_US.
bool typedSameNumber(const std::string& written, const std::string& expected) {
  const std::optional<typed_number::TypedNumber> read =
      typed_number::read_entry(written, entryReadingLocale(entryLocale(), false));
  const std::optional<double> b = number_text::parse_decimal(expected);
  return read && b && std::fabs(read->value - *b) <= 1e-9 * std::max(1.0, std::fabs(*b));
}

void typedRunTable(const char* locale, const std::vector<TypedCase>& cases) {
  SCOPED_TRACE(locale);
  TypedEntryLocale localeScope(locale);
  Workbook book = newWorkbook();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto row = static_cast<std::int64_t>(i);
    const std::string a = "A" + std::to_string(i + 1);
    typedCommit(book, {row, 0}, cases[i].typed);
    typedCommit(book, {row, 1}, "=SUM(" + a + ")");
    typedCommit(book, {row, 2}, "=COUNT(" + a + ")");
  }
  if (::testing::Test::HasFatalFailure()) return;

  TypedRoundTrip trip(book);
  ASSERT_TRUE(trip.run("typed.xlsx"));
  const auto calculated = [&](std::int64_t row, std::int64_t col) { return trip.calculated(row, col); };
  const Sheet& again = trip.reopened();

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TypedCase& c = cases[i];
    SCOPED_TRACE(c.typed);
    const auto row = static_cast<std::int64_t>(i);
    const Cell& stored = book.sheets[0].cellAt(row, 0);
    EXPECT_EQ(typedDescribe(calculated(row, 0)), c.holds);
    EXPECT_EQ(stored.style().numberCode.value_or(""), c.format);
    EXPECT_EQ(typedDescribe(calculated(row, 1)), c.sum);
    EXPECT_EQ(typedDescribe(calculated(row, 2)), "number " + std::to_string(c.count));
    // The file holds the same value and format.
    const Cell reread = again.cellAt(row, 0);
    EXPECT_EQ(typedDescribe(typedStoredValue(reread)), c.holds);
    const std::string rereadFormat = reread.style().numberCode.value_or("");
    EXPECT_EQ(rereadFormat == "General" ? "" : rereadFormat, c.format);
  }

  if (!savetest::libreOfficeInstalled()) return;
  const std::vector<std::vector<std::string>> rows = savetest::libreOfficeValues(trip.file(), trip.folder());
  TypedEntryLocale libreOfficeLocale("en_US");
  ASSERT_GE(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TypedCase& c = cases[i];
    SCOPED_TRACE(c.typed);
    ASSERT_GE(rows[i].size(), 3u);
    const std::string holds = c.holds;
    if (holds.starts_with("number ")) {
      EXPECT_TRUE(typedSameNumber(rows[i][0], holds.substr(7))) << rows[i][0];
    } else if (holds.starts_with("text ")) {
      EXPECT_EQ(rows[i][0], holds.substr(5));
    }
    const std::string sum = c.sum;
    if (sum.starts_with("number ")) EXPECT_TRUE(typedSameNumber(rows[i][1], sum.substr(7))) << rows[i][1];
    else EXPECT_EQ(rows[i][1], sum.substr(6));
    EXPECT_EQ(rows[i][2], std::to_string(c.count));
  }
}

TEST(TypedEntry, EachTypedFormIsTheNumberItShowsThroughCalculationSaveAndAnotherProgram) {
  const local_calendar::FixedClockScope today(kTypedToday);
  typedRunTable("en_US", kEnglishCases);
  typedRunTable("de_DE", kGermanCases);
}

// A number typed in a notation a saved file does not keep as it is (a bare decimal point, a
// plus sign, a trailing point, blanks around it, a long run of digits) is held in the form the
// file keeps, so the cell opens again holding what it held before the save: the same input
// and the same number, also in another program. Plain decimals keep their digits as typed.
TARNELL_HEAVY_TEST(TypedEntry, ANumberIsHeldInTheNotationTheSavedFileKeeps) {
  const struct {
    const char* typed;
    const char* holds;  // the cell's input after the commit
  } cases[] = {
      {".75", "0.75"},         {"-.75", "-0.75"},    {"+5", "5"},           {"5.", "5"},
      {"+.5e1", "5"},          {" 1.50 ", "1.50"},   {"1.50", "1.50"},      {"0012", "0012"},
      {"-0", "-0"},            {"2.5E-3", "0.0025"}, {"-7.", "-7"},         {"00.250", "00.250"},
      {"1234567890123456789", "1234567890123456789"},
  };
  TypedEntryLocale localeScope("en_US");
  Workbook book = newWorkbook();
  for (std::size_t i = 0; i < std::size(cases); ++i) typedCommit(book, {static_cast<std::int64_t>(i), 0}, cases[i].typed);
  // A run of digits longer than the file keeps as typed is held in its shortest form.
  const std::string longRun = "1." + std::string(120, '5');
  const auto longRow = static_cast<std::int64_t>(std::size(cases));
  typedCommit(book, {longRow, 0}, longRun);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(book.sheets[0].cellAt(longRow, 0).input, number_text::shortest(*number_text::parse_decimal(longRun)));

  TypedRoundTrip trip(book);
  ASSERT_TRUE(trip.run("notations.xlsx"));
  for (std::int64_t row = 0; row <= longRow; ++row) {
    const Cell& stored = book.sheets[0].cellAt(row, 0);
    SCOPED_TRACE(stored.input);
    if (row < longRow) {
      EXPECT_EQ(stored.input, cases[static_cast<std::size_t>(row)].holds);
    }
    const Cell reread = trip.reopened().cellAt(row, 0);
    EXPECT_EQ(reread.input, stored.input);
    EXPECT_EQ(typedDescribe(typedStoredValue(reread)), typedDescribe(trip.calculated(row, 0)));
    EXPECT_TRUE(std::holds_alternative<Value::Number>(literalInputValue(stored.input).kind));
  }
  if (!savetest::libreOfficeInstalled()) return;
  const std::vector<std::vector<std::string>> rows = savetest::libreOfficeValues(trip.file(), trip.folder());
  ASSERT_GT(rows.size(), static_cast<std::size_t>(longRow));
  for (std::int64_t row = 0; row <= longRow; ++row) {
    const std::string& input = book.sheets[0].cellAt(row, 0).input;
    ASSERT_FALSE(rows[static_cast<std::size_t>(row)].empty()) << input;
    EXPECT_TRUE(typedSameNumber(rows[static_cast<std::size_t>(row)][0], input))
        << input << " read as " << rows[static_cast<std::size_t>(row)][0];
  }
}

// A typed intersection (a space between two references) is kept as typed, calculated, saved
// and read by another program to the same values; spaces around operators and separators
// stay what they were.
TEST(TypedEntry, AnIntersectionIsCalculatedSavedAndReadByAnotherProgram) {
  TypedEntryLocale localeScope("en_US");
  Workbook book = newWorkbook();
  for (std::int64_t row = 0; row < 3; ++row)
    for (std::int64_t col = 0; col < 3; ++col) typedCommit(book, {row, col}, std::to_string(row * 3 + col + 1));
  const struct {
    const char* typed;
    const char* value;
  } cases[] = {
      {"=SUM(A1:B2 B2:C3)", "number 5"},
      {"=A1:C1 B1:B3", "number 2"},
      {"=-A1:C3 B:B 2:2%", "number -0.05"},
      {"=SUM( A1 , B1 )", "number 3"},
      {"=COUNT(A1:C3 A3:C3 B:B)", "number 1"},
      {"=SUM(A1:A3 C1:C3)", "error #NULL!"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    typedCommit(book, {static_cast<std::int64_t>(i), 4}, cases[i].typed);
  if (::testing::Test::HasFatalFailure()) return;
  TypedRoundTrip trip(book);
  ASSERT_TRUE(trip.run("intersections.xlsx"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].typed);
    const auto row = static_cast<std::int64_t>(i);
    EXPECT_EQ(book.sheets[0].cellAt(row, 4).input, cases[i].typed);
    EXPECT_EQ(typedDescribe(trip.calculated(row, 4)), cases[i].value);
    EXPECT_EQ(trip.reopened().cellAt(row, 4).input, cases[i].typed);
  }
  if (!savetest::libreOfficeInstalled()) return;
  const std::vector<std::vector<std::string>> rows = savetest::libreOfficeValues(trip.file(), trip.folder());
  ASSERT_GE(rows.size(), std::size(cases));
  // LibreOffice gives #REF! for an intersection with no cell, where the published reference
  // gives #NULL!; the numbers agree.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].typed);
    ASSERT_GE(rows[i].size(), 5u);
    const std::string value = cases[i].value;
    if (value.starts_with("number ")) EXPECT_TRUE(typedSameNumber(rows[i][4], value.substr(7))) << rows[i][4];
    else EXPECT_EQ(rows[i][4], "#REF!");
  }
}

// A cell formatted as text keeps what is typed as text, exactly as typed: it sums and counts
// as nothing, is saved as a string, stays text when the file is opened again and in another
// program. The same entries in a General cell are numbers. A formula stays a formula.
TEST(TypedEntry, ACellFormattedAsTextKeepsWhatIsTypedAsText) {
  struct TextCase {
    const char* typed;
    const char* code;           // the typed-into cell's number-format code
    const char* holds;          // what that cell holds
    const char* generalHolds;   // what a General cell holds for the same entry
  };
  const TextCase cases[] = {
      {"00123", "@", "text 00123", "number 123"},
      {"12%", "@", "text 12%", "number 0.12"},
      {"2024-03-05", "@", "text 2024-03-05", "number 45356"},
      {"1.5", "@", "text 1.5", "number 1.5"},
      {"-7", "@", "text -7", "number -7"},
      {"TRUE", "@", "text TRUE", "bool TRUE"},
      {"#N/A", "@", "text #N/A", "error #N/A"},
      {"'0042", "@", "text 0042", "text 0042"},
      {"plain words", "@", "text plain words", "text plain words"},
      {"=2+3", "@", "number 5", "number 5"},
      {"1.5", "\"No. \"@", "text 1.5", "number 1.5"},
      // A text section beside number sections does not make a text format.
      {"1.5", "0.00;-0.00;0;@", "number 1.5", "number 1.5"},
  };
  TypedEntryLocale localeScope("en_US");
  Workbook book = newWorkbook();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto row = static_cast<std::int64_t>(i);
    const std::string a = "A" + std::to_string(i + 1);
    Cell formatted;
    CellStyle style;
    style.numberCode = cases[i].code;
    formatted.setStyle(style);
    ASSERT_TRUE(book.sheets[0].setCell(row, 0, std::move(formatted)));
    typedCommit(book, {row, 0}, cases[i].typed);
    typedCommit(book, {row, 1}, "=SUM(" + a + ")");
    typedCommit(book, {row, 2}, "=COUNT(" + a + ")");
    typedCommit(book, {row, 3}, cases[i].typed);
  }
  if (::testing::Test::HasFatalFailure()) return;

  TypedRoundTrip trip(book);
  ASSERT_TRUE(trip.run("text-cells.xlsx"));
  const auto calculated = [&](std::int64_t row, std::int64_t col) { return trip.calculated(row, col); };
  const Sheet& again = trip.reopened();

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TextCase& c = cases[i];
    SCOPED_TRACE(std::string(c.code) + " " + c.typed);
    const auto row = static_cast<std::int64_t>(i);
    const std::string holds = c.holds;
    const bool number = holds.starts_with("number ");
    EXPECT_EQ(typedDescribe(calculated(row, 0)), holds);
    EXPECT_EQ(book.sheets[0].cellAt(row, 0).style().numberCode.value_or(""), c.code);
    EXPECT_EQ(typedDescribe(calculated(row, 1)), number ? holds : "number 0");
    EXPECT_EQ(typedDescribe(calculated(row, 2)), number ? "number 1" : "number 0");
    EXPECT_EQ(typedDescribe(calculated(row, 3)), c.generalHolds);
    // The editor shows a text as it was typed, without a mark (the apostrophe typed first goes).
    if (!number) {
      EXPECT_EQ(entryEditText(book.sheets[0].cellAt(row, 0), false), holds.substr(5));
    }
    // Opened again it is the same text in the same format.
    const Cell reread = again.cellAt(row, 0);
    if (!number) {
      EXPECT_EQ(typedDescribe(typedStoredValue(reread)), holds);
    }
    EXPECT_EQ(reread.style().numberCode.value_or(""), c.code);
  }

  if (!savetest::libreOfficeInstalled()) return;
  const std::vector<std::vector<std::string>> rows = savetest::libreOfficeValues(trip.file(), trip.folder());
  ASSERT_GE(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TextCase& c = cases[i];
    SCOPED_TRACE(std::string(c.code) + " " + c.typed);
    ASSERT_GE(rows[i].size(), 3u);
    const std::string holds = c.holds;
    if (holds.starts_with("text ")) {
      EXPECT_EQ(rows[i][0], holds.substr(5));
      EXPECT_EQ(rows[i][1], "0");
      EXPECT_EQ(rows[i][2], "0");
    } else {
      EXPECT_EQ(rows[i][2], "1");
    }
  }
}

// The editor and the formula bar show a date, a time, a date and time or a percentage in a form
// that, committed unchanged, stores the same value and keeps the cell's format.
TEST(TypedEntry, TheEditTextOfADateTimeOrPercentageReadsBackAsTheSameValue) {
  struct EditCase {
    const char* locale;
    const char* typed;
    const char* shown;
  };
  const EditCase cases[] = {
      {"en_US", "2024-03-05", "3/5/2024"},
      {"en_US", "3:45 PM", "3:45:00 PM"},
      {"en_US", "2024-03-05 14:30", "3/5/2024 2:30:00 PM"},
      {"en_US", "12%", "12%"},
      {"en_US", "12.5%", "12.5%"},
      {"de_DE", "2024-03-05", "05.03.2024"},
      {"de_DE", "15:45", "15:45:00"},
      {"de_DE", "12,5%", "12,5%"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.typed);
    TypedEntryLocale localeScope(c.locale);
    Workbook book = newWorkbook();
    typedCommit(book, {0, 0}, c.typed);
    const Cell typed = book.sheets[0].cellAt(0, 0);
    EXPECT_EQ(entryEditText(typed, false), c.shown);
    // Committing the shown text back changes nothing, so no undo step is made.
    std::variant<CellCommitPlan, Refusal> again = planCellCommit(book, nullptr, book.sheets[0].id, {0, 0}, c.shown);
    ASSERT_TRUE(std::holds_alternative<CellCommitPlan>(again));
    EXPECT_TRUE(std::get<CellCommitPlan>(again).unchanged) << std::get<CellCommitPlan>(again).cell.input;
  }
  // A date changed in the editor stays a date in the cell's own date format.
  TypedEntryLocale localeScope("en_US");
  Workbook book = newWorkbook();
  typedCommit(book, {0, 0}, "2024-03-05");
  typedCommit(book, {0, 0}, "3/9/2024");
  const Cell changed = book.sheets[0].cellAt(0, 0);
  EXPECT_EQ(changed.input, "45360");
  EXPECT_EQ(changed.style().numberCode.value_or(""), "yyyy-mm-dd");
}

// Bad input is refused with the existing sentence and the cell keeps what it held.
TEST(TypedEntry, TextOverTheLimitOrNotUtf8IsRefusedAndTheCellIsUntouched) {
  Workbook book = newWorkbook();
  typedCommit(book, {0, 0}, "12%");
  const Cell before = book.sheets[0].cellAt(0, 0);
  const std::string tooLong = std::string(kMaxCellTextUnits, '1') + "%";
  const std::string notUtf8 = std::string("12") + "\xC3" + "%";
  for (const auto& [text, sentence] : {std::pair{tooLong, std::string(kCellTextLimitMessage)},
                                       std::pair{notUtf8, std::string("Inputs and formulas must be UTF-8 text.")}}) {
    std::variant<CellCommitPlan, Refusal> planned = planCellCommit(book, nullptr, book.sheets[0].id, {0, 0}, text);
    ASSERT_TRUE(std::holds_alternative<Refusal>(planned));
    EXPECT_EQ(std::get<Refusal>(planned).message, sentence);
  }
  EXPECT_EQ(book.sheets[0].cellAt(0, 0), before);
}

// A validation rule judges the number an entry reads as: 12% passes "a decimal from 0 to 1",
// 150% does not, with the rule's sentence, and the cell stays as it was.
TEST(TypedEntry, AValidationRuleJudgesTheNumberTheEntryReadsAs) {
  TypedEntryLocale localeScope("en_US");
  Workbook book = newWorkbook();
  ValidationFields rule;
  rule.id = "fraction";
  rule.ranges = {MergeRange{{0, 0}, {0, 0}}};
  rule.kind = "decimal";
  rule.comparison = "between";
  rule.first = "0";
  rule.second = "1";
  rule.enforce = true;
  book.sheets[0].validations = std::vector<ValidationRule>{validationRecord(rule)};
  const ValidationJudge previous = setValidationJudge(validationRuleJudge());
  std::variant<CellCommitPlan, Refusal> refused = planCellCommit(book, nullptr, book.sheets[0].id, {0, 0}, "150%");
  EXPECT_TRUE(std::holds_alternative<Refusal>(refused));
  typedCommit(book, {0, 0}, "12%");
  EXPECT_EQ(book.sheets[0].cellAt(0, 0).input, "0.12");
  setValidationJudge(previous);
}

// The engine reads a typed entry with the same reader: the same text gives the same number and
// format in both, whichever form it takes.
TEST(TypedEntry, TheReaderGivesOneNumberForEveryFormAndNoneForLookalikes) {
  const std::array<std::string, 12> months = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};
  const std::array<std::string, 12> shortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  typed_number::EntryLocale english;
  english.month_names = &months;
  english.month_names_short = &shortMonths;
  const auto read = [&](std::string_view text) { return typed_number::read_entry(text, english); };
  EXPECT_EQ(read("Mar-14-24")->value, 45365);
  EXPECT_EQ(*read("Mar-14-24")->format, "mmm-dd-yy");
  EXPECT_EQ(read("  12 %  ")->value, 0.12);
  EXPECT_EQ(read("5 pm")->value, 17.0 / 24);
  // Groups of three up to the decimal separator, the leftmost group shorter.
  EXPECT_EQ(read("1,234,567.5")->value, 1234567.5);
  EXPECT_EQ(*read("1,234")->format, "#,##0");
  EXPECT_EQ(read("5.")->value, 5);
  EXPECT_FALSE(read("5.")->format);
  for (const char* lookalike : {"12,34", ",5", "1,,234", "1,", "1e", "1e+", "-", "1.5.2", "1 234"})
    EXPECT_FALSE(read(lookalike)) << lookalike;
  EXPECT_FALSE(read("(-5)"));
  EXPECT_FALSE(read("(3/5/2024)"));
  EXPECT_FALSE(read("25:00"));
  EXPECT_FALSE(read("2/30/2024"));
  EXPECT_FALSE(read("$abc"));
  EXPECT_FALSE(read(""));
  typed_number::EntryLocale system1904 = english;
  system1904.date1904 = true;
  EXPECT_EQ(typed_number::read_entry("1/1/1904", system1904)->value, 0);
  EXPECT_EQ(typed_number::read_entry("3/1/1900", english)->value, 61);
  EXPECT_EQ(typed_number::read_entry("2/28/1900", english)->value, 59);
}

}  // namespace
}  // namespace tarnell
