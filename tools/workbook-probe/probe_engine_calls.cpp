// transform, cell-transform, audit, what-if and conditional: the workbook is opened as the
// application opens it, written as the application's calculation request and handed to the
// engine call with a command built from the arguments. Lines are JSON; a refusal is one
// sentence on standard error and exit status 1.
#include "probe_engine_calls.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "calculation/CalculationRequest.h"
#include "common/expected.h"
#include "model/Address.h"
#include "model/FeatureTypes.h"
#include "model/Uuid.h"
#include "model/Workbook.h"
#include "common/number_text.h"
#include "package-reader/ExcelImport.h"
#include "tarnell_engine.h"

namespace tarnell::probe {
namespace {

using Arguments = std::vector<std::string_view>;

// Writes by length because a string_view need not end in a null character. The returned 1 lets
// callers refuse and leave in one statement.
int refuseWith(std::string_view sentence) {
  std::fwrite(sentence.data(), 1, sentence.size(), stderr);
  std::fputc('\n', stderr);
  return 1;
}

// An ordered object prints its keys in the order they were added. Invalid UTF-8 is replaced, so
// text from a workbook cannot make dump throw here.
void printJson(const nlohmann::ordered_json& line) {
  const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// The opened workbook, its request and the request's sheet names (their index is the sheet
// index the engine calls use).
struct Opened {
  Workbook workbook;
  // Encoded after the tables were added, from the workbook as it then stood. A later change to the
  // workbook would not reach the engine unless the request were encoded again.
  RequestBytes request;
  // Holds the names in the order of calculationSheets, and not that of workbook.sheets, because
  // the position is sent to the engine as the sheet index.
  std::vector<std::string> sheets;
};

constexpr const char* kTableUsage = "The option --table reads NAME=SHEET!RANGE or NAME=SHEET!RANGE,totals.";

// --table NAME=SHEET!RANGE[,totals]: a table on the range with one header row whose cells name
// its columns (and a totals row), added to the workbook as the application records tables, so
// that its references reach the engine as a table the workbook carries.
std::optional<std::string> addTable(Workbook& workbook, std::string_view option) {
  // The first equals sign separates the name from the place: "Sales=Data!A1:C9,totals" gives
  // "Sales" and "Data!A1:C9,totals". An equals sign at position 0 would mean an empty name and is
  // refused.
  const std::size_t equals = option.find('=');
  if (equals == std::string_view::npos || equals == 0) return std::string(kTableUsage);
  const std::string name(option.substr(0, equals));
  std::string_view where = option.substr(equals + 1);
  bool totals = false;
  // The suffix ",totals" is seven characters long, and the size must exceed that so that something
  // is left to read as a range. It has to be removed before parsing, as it is not part of the
  // reference.
  if (where.size() > 7 && where.substr(where.size() - 7) == ",totals") {
    totals = true;
    where.remove_suffix(7);
  }
  // A reference without a sheet is refused, since the option has no current sheet to fall back on.
  std::optional<SheetQualifiedText> split = splitSheetQualifiedReference(where);
  if (!split || !split->hasSheet) return std::string(kTableUsage);
  std::optional<std::pair<Address, Address>> range = parseRange(split->rest);
  if (!range) return std::string(kTableUsage);
  // The sheet name must match exactly, including case. The first matching sheet receives the table
  // and ends the function; nullopt means success, and a returned string is the refusal.
  for (Sheet& sheet : workbook.sheets) {
    if (sheet.name != split->sheet) continue;
    const auto [start, end] = *range;
    SpreadsheetTable table;
    table.id = newUUIDText();
    table.name = name;
    table.range = MergeRange{start, end};
    table.totals = totals;
    // Both ends are included, so B2:D9 reads row 2 in columns B, C and D and yields three columns.
    // A blank header cell yields a column with an empty name.
    for (std::int64_t col = start.col; col <= end.col; ++col) {
      std::string header = sheet.cellAt(start.row, col).input;
      // A leading apostrophe marks the input as text and is not part of the header, so "'2024"
      // names the column 2024. Only one is removed.
      if (!header.empty() && header.front() == '\'') header.erase(0, 1);
      TableColumn column;
      column.name = std::move(header);
      table.columns.push_back(std::move(column));
    }
    sheet.tables.editOrCreate().push_back(std::move(table));
    return std::nullopt;
  }
  return std::string("The option --table names a sheet the workbook does not have.");
}

// The arguments without the --table options, which are added to the workbook once it is open.
struct SplitArguments {
  Arguments rest;
  std::vector<std::string_view> tables;
  // When set, rest and tables may be incomplete, so both transform commands test it before using
  // either.
  std::optional<std::string> refusal;
};

// The option may stand before, between or after the other arguments, which keep their order in
// rest. Its value is not checked here, because the sheet and headers it names can be read only
// from the opened workbook.
SplitArguments splitTableOptions(const Arguments& arguments) {
  SplitArguments out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--table") {
      out.rest.push_back(arguments[i]);
      continue;
    }
    // A trailing --table has no value to take; the test also keeps the increment below from
    // reading past the end.
    if (i + 1 == arguments.size()) {
      out.refusal = kTableUsage;
      break;
    }
    // Advances past the value, so it is neither added to rest nor read as an option itself.
    out.tables.push_back(arguments[++i]);
  }
  return out;
}

// Runs in a fixed order: import, add tables, encode, list the sheets. The error is a complete
// sentence that callers hand to refuseWith as it stands.
Expected<Opened, std::string> openForEngine(const std::string& path, const std::vector<std::string_view>& tables = {}) {
  ImportOutcome imported = importExcelWorkbook(path);
  if (!imported) {
    if (imported.error().cancelled) return std::string("The workbook was not opened because the operation was cancelled.");
    return std::string(imported.error().error.message);
  }
  Opened opened{std::move(imported).value(), {}, {}};
  // Tables are added in the order given, and the first refusal stops the opening before anything
  // is encoded.
  for (std::string_view table : tables)
    if (std::optional<std::string> refused = addTable(opened.workbook, table)) return *refused;
  Outcome<RequestBytes> request = encodeCalculationRequest(opened.workbook);
  if (!request) return std::string(request.error().message);
  opened.request = std::move(*request);
  // Uses the workbook inside opened, after its tables were added, so the list and the encoded
  // request come from the same state.
  for (const Sheet* sheet : calculationSheets(opened.workbook)) opened.sheets.push_back(sheet->name);
  return opened;
}

// Words separated by white space; 'quoted words' may hold spaces ('' inside stands for ').
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at >= text.size()) break;
    std::string word;
    // While this is set, blanks belong to the word. A quote that is never closed therefore takes
    // in the rest of the text.
    bool quoted = false;
    while (at < text.size() && (quoted || (text[at] != ' ' && text[at] != '\t'))) {
      if (text[at] == '\'') {
        // Inside quotes a doubled quote is copied as two characters and does not close the
        // quoting. The enclosing quotes are kept as well, so "'Bob''s data'!A1" stays one word
        // that the reference parser can still read as quoted.
        if (quoted && at + 1 < text.size() && text[at + 1] == '\'') {
          word += "''";
          at += 2;
          continue;
        }
        // Quotes may open in the middle of a word and close before its end, so the range after a
        // quoted sheet name still joins the same word.
        quoted = !quoted;
      }
      word += text[at++];
    }
    out.push_back(std::move(word));
  }
  return out;
}

// Removes the quoting that words leaves in place: "'Bob''s'" becomes "Bob's". Text not enclosed in
// quotes at both ends is returned unchanged.
std::string unquoted(std::string_view name) {
  if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
    std::string out;
    for (std::size_t i = 1; i + 1 < name.size(); ++i) {
      out += name[i];
      // Skips the second of two quotes after the first was copied. The bound on i + 2 keeps the
      // closing quote from being taken as half of a pair.
      if (name[i] == '\'' && i + 2 < name.size() && name[i + 1] == '\'') ++i;
    }
    return out;
  }
  return std::string(name);
}

// Accepts the name quoted or bare and compares it exactly, case included. The result counts from
// 0, in the order the request uses.
std::optional<std::uint32_t> sheetIndex(const Opened& opened, std::string_view name) {
  const std::string wanted = unquoted(name);
  for (std::size_t i = 0; i < opened.sheets.size(); ++i)
    if (opened.sheets[i] == wanted) return static_cast<std::uint32_t>(i);
  return std::nullopt;
}

// "Sheet!A1" or "Sheet!A1:B2": sheet index and 1-based corners.
struct Place {
  std::uint32_t sheet = 0;
  // For a single cell both corners are equal. The end corner is included, so a height is endRow -
  // row + 1.
  std::int64_t row = 0, column = 0, endRow = 0, endColumn = 0;
};

// Returns nullopt alike for a missing sheet part, an unknown sheet and an unreadable range, so
// callers have one sentence for all three.
std::optional<Place> place(const Opened& opened, std::string_view text) {
  std::optional<SheetQualifiedText> split = splitSheetQualifiedReference(text);
  if (!split || !split->hasSheet) return std::nullopt;
  std::optional<std::uint32_t> sheet;
  for (std::size_t i = 0; i < opened.sheets.size(); ++i)
    if (opened.sheets[i] == split->sheet) sheet = static_cast<std::uint32_t>(i);
  if (!sheet) return std::nullopt;
  std::optional<std::pair<Address, Address>> range = parseRange(split->rest);
  if (!range) return std::nullopt;
  // Addresses count from 0 and the engine from 1, so Sheet1!A1:B2 becomes rows 1 to 2 and columns
  // 1 to 2. The sheet index stays counted from 0.
  return Place{*sheet, range->first.row + 1, range->first.col + 1, range->second.row + 1, range->second.col + 1};
}

std::optional<std::int64_t> integer(std::string_view text) {
  std::optional<long long> value = number_text::parse_integer(text);
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// Calls one engine export and takes its text as the application does.
std::string take(char* text) {
  // The text is copied before the engine's buffer is released. A null pointer becomes an empty
  // string, which answerOrRefusal then refuses as unreadable JSON.
  std::string copy = text ? text : "";
  tarnell_calc_free(text);
  return copy;
}

// The engine's answer as JSON, or its error sentence refused.
int answerOrRefusal(const std::string& text, nlohmann::ordered_json& answer) {
  // The false argument turns off parse exceptions; malformed text gives a discarded value, which
  // the next test catches. The answer is filled in even when the function goes on to refuse.
  answer = nlohmann::ordered_json::parse(text, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return refuseWith("The engine returned no readable answer.");
  // An "error" member takes precedence over anything else in the answer, and its text becomes the
  // refusal. A return of 0 means the caller may print the answer.
  if (answer.contains("error")) return refuseWith(answer["error"].get<std::string>());
  return 0;
}

// One line with the sheets, one per formula cell after the edit, one per defined name.
int printTransform(const nlohmann::ordered_json& answer) {
  std::vector<std::string> sheets;
  for (const auto& name : answer["sheets"]) sheets.push_back(name.get<std::string>());
  printJson({{"sheets", answer["sheets"]}});
  for (const auto& cell : answer["cells"]) {
    // The engine's sheet number counts from 0 and selects a name from the answer's own sheet list,
    // because the edit may have renamed, added or removed sheets. A number beyond the list prints
    // an empty name.
    const auto sheet = cell["sheet"].get<std::size_t>();
    printJson({{"sheet", sheet < sheets.size() ? sheets[sheet] : std::string()},
               {"cell", cellKey(cell["row"].get<std::int64_t>() - 1, cell["column"].get<std::int64_t>() - 1)},
               {"formula", cell["input"]}});
  }
  for (const auto& probe : answer["probes"]) printJson({{"probe", probe["key"]}, {"formula", probe["formula"]}});
  for (const auto& name : answer["names"])
    printJson({{"name", name["name"]}, {"formula", name["formula"]}, {"scope", name["scope"]}});
  return 0;
}

constexpr const char* kTransformUsage =
    "The operation reads 'insert-rows SHEET AT COUNT', 'delete-rows SHEET AT COUNT', 'insert-columns SHEET AT "
    "COUNT', 'delete-columns SHEET AT COUNT', 'rename-sheet SHEET NAME', 'delete-sheet SHEET' or 'duplicate-sheet "
    "SHEET'.";

// transform FILE 'insert-rows Sheet1 5 3' [--table NAME=SHEET!RANGE[,totals]]...
int transformCommand(const Arguments& given) {
  // The table options are taken out first, so the count of two below covers only the file and the
  // operation.
  const SplitArguments split = splitTableOptions(given);
  if (split.refusal) return refuseWith(*split.refusal);
  const Arguments& arguments = split.rest;
  if (arguments.size() != 2) return refuseWith("The command \"transform\" takes a file and one operation.");
  auto opened = openForEngine(std::string(arguments[0]), split.tables);
  if (!opened) return refuseWith(opened.error());
  const std::vector<std::string> parts = words(arguments[1]);
  if (parts.size() < 2) return refuseWith(kTransformUsage);
  // The command line writes hyphens and the engine's action names use underscores: insert-rows
  // becomes insert_rows. The comparisons below use the underscore form.
  std::string action = parts[0];
  for (char& c : action)
    if (c == '-') c = '_';
  const std::optional<std::uint32_t> sheet = sheetIndex(*opened, parts[1]);
  if (!sheet) return refuseWith("The operation names a sheet the workbook does not have.");
  // All fields are sent for every action, with 0 or an empty text where an action has no use for
  // them; the branches below fill in what applies.
  nlohmann::ordered_json command{{"action", action}, {"sheet", *sheet}, {"at", 0}, {"count", 0}, {"name", ""},
                                 {"probes", nlohmann::ordered_json::array()}};
  if (action == "insert_rows" || action == "delete_rows" || action == "insert_columns" || action == "delete_columns") {
    // The word count is tested before parts[2] and parts[3] are read. 'insert-rows Sheet1 5 3' has
    // four words and gives at 5 and count 3; any other count leaves both empty and prints the
    // usage.
    const auto at = parts.size() == 4 ? integer(parts[2]) : std::nullopt;
    const auto count = parts.size() == 4 ? integer(parts[3]) : std::nullopt;
    if (!at || !count) return refuseWith(kTransformUsage);
    command["at"] = *at;
    command["count"] = *count;
  } else if (action == "rename_sheet") {
    if (parts.size() != 3) return refuseWith(kTransformUsage);
    // A new name with spaces has to be quoted to arrive as one word, and the quotes are taken off
    // here: 'Q1 Sales' is sent as Q1 Sales.
    command["name"] = unquoted(parts[2]);
  } else if (parts.size() != 2) {
    // Covers the actions that take only a sheet. The action name is not checked here, so an
    // unknown one with two words goes to the engine, whose error sentence is then printed.
    return refuseWith(kTransformUsage);
  }
  const std::string text = command.dump();
  nlohmann::ordered_json answer;
  // The request and the command text are locals that outlive the call, as the engine receives bare
  // pointers to them. Any status but 0 means the refusal has already been printed.
  if (int refused = answerOrRefusal(
          take(tarnell_transform_bytes(opened->request.data(), opened->request.size(), text.c_str())), answer))
    return refused;
  return printTransform(answer);
}

constexpr const char* kCellTransformUsage =
    "The operation reads 'insert-down SHEET!RANGE', 'delete-up SHEET!RANGE', 'insert-right SHEET!RANGE', "
    "'delete-left SHEET!RANGE' or 'move-cells SHEET!RANGE SHEET!CELL'.";

// cell-transform FILE 'move-cells Sheet1!A1:B2 Sheet2!D4' [--table NAME=SHEET!RANGE[,totals]]...
int cellTransformCommand(const Arguments& given) {
  const SplitArguments split = splitTableOptions(given);
  if (split.refusal) return refuseWith(*split.refusal);
  const Arguments& arguments = split.rest;
  if (arguments.size() != 2) return refuseWith("The command \"cell-transform\" takes a file and one operation.");
  auto opened = openForEngine(std::string(arguments[0]), split.tables);
  if (!opened) return refuseWith(opened.error());
  const std::vector<std::string> parts = words(arguments[1]);
  if (parts.size() < 2) return refuseWith(kCellTransformUsage);
  std::string action = parts[0];
  for (char& c : action)
    if (c == '-') c = '_';
  // The words still carry their quotes, which place needs to separate a quoted sheet name from its
  // range.
  const std::optional<Place> source = place(*opened, parts[1]);
  if (!source) return refuseWith(kCellTransformUsage);
  // The source is sent as its top left cell and a size: A1:B2 gives row 1, column 1, height 2 and
  // width 2. The target stays at 1, 1 for actions that have none.
  nlohmann::ordered_json command{{"action", action},
                                 {"sheet", source->sheet},
                                 {"row", source->row},
                                 {"column", source->column},
                                 {"height", source->endRow - source->row + 1},
                                 {"width", source->endColumn - source->column + 1},
                                 {"target_row", 1},
                                 {"target_column", 1},
                                 {"probes", nlohmann::ordered_json::array()}};
  if (action == "move_cells") {
    // Only the first corner of the target is used, because the size comes from the source. The
    // target may be on another sheet, so its index is sent separately.
    const std::optional<Place> target = parts.size() == 3 ? place(*opened, parts[2]) : std::nullopt;
    if (!target) return refuseWith(kCellTransformUsage);
    command["target_sheet"] = target->sheet;
    command["target_row"] = target->row;
    command["target_column"] = target->column;
  } else if (parts.size() != 2) {
    return refuseWith(kCellTransformUsage);
  }
  const std::string text = command.dump();
  nlohmann::ordered_json answer;
  if (int refused = answerOrRefusal(
          take(tarnell_cell_transform_bytes(opened->request.data(), opened->request.size(), text.c_str())), answer))
    return refused;
  return printTransform(answer);
}

// audit FILE Sheet1!B2 [precedents|dependents|evaluate]: the engine's answer as one line.
int auditCommand(const Arguments& arguments) {
  // The audit kind is optional and defaults to precedents. It is passed on as written, leaving the
  // engine to judge an unknown kind.
  if (arguments.size() != 2 && arguments.size() != 3)
    return refuseWith("The command \"audit\" takes a file, a cell and optionally the audit kind.");
  auto opened = openForEngine(std::string(arguments[0]));
  if (!opened) return refuseWith(opened.error());
  const std::optional<Place> cell = place(*opened, arguments[1]);
  if (!cell) return refuseWith("The cell must be written as SHEET!CELL, naming a sheet of the workbook.");
  const nlohmann::ordered_json command{{"sheet", cell->sheet},
                                       {"row", cell->row},
                                       {"column", cell->column},
                                       {"kind", arguments.size() == 3 ? std::string(arguments[2]) : "precedents"}};
  const std::string text = command.dump();
  nlohmann::ordered_json answer;
  if (int refused = answerOrRefusal(
          take(tarnell_audit_bytes(opened->request.data(), opened->request.size(), text.c_str())), answer))
    return refused;
  printJson(answer);
  return 0;
}

// Keeps only the first corner, so a range given where one cell is expected stands for its first
// cell.
nlohmann::ordered_json coordinate(const Place& at) {
  return {{"sheet", at.sheet}, {"row", at.row}, {"column", at.column}};
}

// Reads "1,2.5,3" as three numbers, cutting one off the front on each pass. One unreadable entry
// rejects the whole list and not just that entry.
std::optional<nlohmann::ordered_json> numberList(std::string_view text) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::optional<double> value = number_text::parse_decimal(text.substr(0, comma));
    if (!value) return std::nullopt;
    list.push_back(*value);
    // Without a further comma the text becomes empty and the loop ends; otherwise reading goes on
    // behind the comma.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return list;
}

constexpr const char* kWhatIfUsage =
    "The analysis reads 'goal-seek TARGET CHANGING GOAL [TOLERANCE LOWER UPPER]' or 'sensitivity TARGET CHANGING "
    "V1,V2,... [SECOND W1,W2,...]', cells written as SHEET!CELL.";

// what-if FILE 'goal-seek Sheet1!B1 Sheet1!A1 100': the engine's answer as one line.
int whatIfCommand(const Arguments& arguments) {
  if (arguments.size() != 2) return refuseWith("The command \"what-if\" takes a file and one analysis.");
  auto opened = openForEngine(std::string(arguments[0]));
  if (!opened) return refuseWith(opened.error());
  const std::vector<std::string> parts = words(arguments[1]);
  // Both analyses need at least four words, so parts[1] to parts[3] can be read from here on
  // without another test.
  if (parts.size() < 4) return refuseWith(kWhatIfUsage);
  const std::optional<Place> target = place(*opened, parts[1]);
  const std::optional<Place> changing = place(*opened, parts[2]);
  if (!target || !changing) return refuseWith(kWhatIfUsage);
  nlohmann::ordered_json command;
  // The optional limits come all together or not at all: four words give only the goal, seven add
  // tolerance, lower and upper.
  if (parts[0] == "goal-seek" && (parts.size() == 4 || parts.size() == 7)) {
    std::vector<double> numbers;
    for (std::size_t i = 3; i < parts.size(); ++i) {
      const std::optional<double> value = number_text::parse_decimal(parts[i]);
      if (!value) return refuseWith(kWhatIfUsage);
      numbers.push_back(*value);
    }
    // Words from the fourth on are numbers, so the list holds one or four entries. 'goal-seek S!B1
    // S!A1 100' sends goal 100 with tolerance 0.000001 and bounds -1e9 and 1e9; adding 0.01 0 50
    // replaces those three.
    command = {{"kind", "goal_seek"},      {"target", coordinate(*target)},
               {"changing", coordinate(*changing)}, {"goal", numbers[0]},
               {"tolerance", numbers.size() == 4 ? numbers[1] : 0.000001},
               {"lower", numbers.size() == 4 ? numbers[2] : -1e9},
               {"upper", numbers.size() == 4 ? numbers[3] : 1e9}};
  } else if (parts[0] == "sensitivity" && (parts.size() == 4 || parts.size() == 6)) {
    // The list must be written without spaces, because words splits at them: "1, 2" would make
    // five words, which neither form accepts.
    const std::optional<nlohmann::ordered_json> values = numberList(parts[3]);
    if (!values) return refuseWith(kWhatIfUsage);
    command = {{"kind", "sensitivity"}, {"target", coordinate(*target)}, {"changing", coordinate(*changing)},
               {"values", *values}};
    // The second changing cell and its values come as a pair. Without them the two keys are left
    // out of the command entirely.
    if (parts.size() == 6) {
      const std::optional<Place> second = place(*opened, parts[4]);
      const std::optional<nlohmann::ordered_json> secondValues = numberList(parts[5]);
      if (!second || !secondValues) return refuseWith(kWhatIfUsage);
      command["second"] = coordinate(*second);
      command["second_values"] = *secondValues;
    }
  } else {
    return refuseWith(kWhatIfUsage);
  }
  const std::string text = command.dump();
  nlohmann::ordered_json answer;
  if (int refused = answerOrRefusal(take(tarnell_what_if_bytes(opened->request.data(), opened->request.size(),
                                                               text.c_str(), nullptr, nullptr)),
                                    answer))
    return refused;
  printJson(answer);
  return 0;
}

// conditional FILE Sheet1!B2 FORMULA Sheet1!B2:B10: the formula written for the first cell,
// evaluated at every cell of the range; one line per cell.
int conditionalCommand(const Arguments& arguments) {
  if (arguments.size() != 4)
    return refuseWith("The command \"conditional\" takes a file, the formula's cell, the formula and a range.");
  auto opened = openForEngine(std::string(arguments[0]));
  if (!opened) return refuseWith(opened.error());
  const std::optional<Place> origin = place(*opened, arguments[1]);
  const std::optional<Place> range = place(*opened, arguments[3]);
  if (!origin || !range) return refuseWith("Cells must be written as SHEET!CELL, naming a sheet of the workbook.");
  nlohmann::ordered_json cells = nlohmann::ordered_json::array();
  // Lists the cells row by row, both ends included: B2:C3 gives [2,2], [2,3], [3,2], [3,3].
  for (std::int64_t r = range->row; r <= range->endRow; ++r)
    for (std::int64_t c = range->column; c <= range->endColumn; ++c) cells.push_back({r, c});
  // The engine call takes a list of rules, so the single rule is wrapped in an array. The formula
  // is sent exactly as typed, together with the cell it was written for.
  const nlohmann::ordered_json command = nlohmann::ordered_json::array(
      {{{"id", "probe"},
        {"sheet", origin->sheet},
        {"origin_row", origin->row},
        {"origin_column", origin->column},
        {"formula", std::string(arguments[2])},
        {"cells", cells}}});
  const std::string text = command.dump();
  nlohmann::ordered_json answer;
  if (int refused = answerOrRefusal(
          take(tarnell_conditional_bytes(opened->request.data(), opened->request.size(), text.c_str())), answer))
    return refused;
  for (const auto& result : answer["results"])
    for (const auto& value : result["values"]) {
      // Copies the engine's entry and appends the cell name, so the engine's own keys come first
      // in the line.
      nlohmann::ordered_json line = value;
      line["cell"] = cellKey(value["row"].get<std::int64_t>() - 1, value["column"].get<std::int64_t>() - 1);
      printJson(line);
    }
  return 0;
}

}  // namespace

// Returns -1 for a name it does not know, without printing, so that the caller can report it. A
// known command returns 0 or 1, and a new one must not return a negative status.
int runEngineCallCommand(std::string_view command, const Arguments& arguments) {
  int (*run)(const Arguments&) = nullptr;
  if (command == "transform") run = transformCommand;
  else if (command == "cell-transform") run = cellTransformCommand;
  else if (command == "audit") run = auditCommand;
  else if (command == "what-if") run = whatIfCommand;
  else if (command == "conditional") run = conditionalCommand;
  if (!run) return -1;
  // An exception ends as one sentence and status 1, so it cannot be confused with the -1 for an
  // unknown name.
  try {
    return run(arguments);
  } catch (const std::exception&) {
    return refuseWith("The workbook could not be opened because the system ran out of resources.");
  }
}

}  // namespace tarnell::probe
