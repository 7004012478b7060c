#include "build/model_build.h"

#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/values.h"
#include "expressions/parser/parser.h"
#include "expressions/text.h"
#include "formatter/dates.h"
#include "language/language.h"
#include "model/formula_shapes.h"
#include "model/model.h"
#include "common/number_text.h"
#include "common/utf8.h"
#include "common/thread_shares.h"
#include "result/shares.h"

namespace tarnell::service::bridge {
namespace {

using vantrel::fail;
using vantrel::Model;
using vantrel::Result;
using vantrel::Status;

constexpr std::size_t kMaxFormulaBytes = 16'384;
constexpr std::size_t kMaxFormulaTokens = 1'024;
constexpr int kMaxFormulaNesting = 128;
constexpr std::size_t kMaxSheets = 100;
constexpr std::size_t kMaxStoredCells = 200'000;
constexpr std::size_t kMaxTables = 1'000;
constexpr std::uint32_t kMaxTableColumns = 16'384;
constexpr std::uint32_t kMaxRow = 100'000;
constexpr std::uint32_t kMaxColumn = 16'384;
constexpr std::size_t kMaxCellText = 1'000'000;
constexpr std::uint64_t kMaxArrayCells = 100'000;

// Reads one code point of well-formed UTF-8 at `at`, moving past it; a stray byte reads as itself.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  char32_t value = lead;
  if (lead >= 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xC0) {
    length = 2;
    value = lead & 0x1F;
  }
  if (at + length > text.size()) {
    ++at;
    return lead;
  }
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  at += length;
  return value;
}

bool is_word_character(char32_t c) {
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  return u_isalnum(static_cast<UChar32>(c)) != 0;
}

bool is_white_space(char32_t c) { return c < 0x80 ? (c == ' ' || (c >= 0x09 && c <= 0x0D)) : u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

// How the formula limits count a code point. Brackets also count as symbols.
enum class CharClass : std::uint8_t { Word, Space, Quote, Open, Close, Symbol };

constexpr CharClass ascii_class(char32_t c) {
  if (c == '"' || c == '\'') return CharClass::Quote;
  if (c == '(') return CharClass::Open;
  if (c == ')') return CharClass::Close;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.')
    return CharClass::Word;
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return CharClass::Space;
  return CharClass::Symbol;
}

constexpr std::array<CharClass, 128> kAsciiClasses = [] {
  std::array<CharClass, 128> table{};
  for (char32_t c = 0; c < 128; ++c) table[c] = ascii_class(c);
  return table;
}();

CharClass class_of_non_ascii(char32_t c) {
  if (is_word_character(c)) return CharClass::Word;
  if (is_white_space(c)) return CharClass::Space;
  return CharClass::Symbol;
}

bool known_time_zone(const std::string& name) {
  if (name.empty()) return false;
  const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
  return zone && *zone != icu::TimeZone::getUnknown();
}

// The first sheet is renamed to this while the others are added, so that a later request
// sheet may be called like the model's default first sheet.
std::string temporary_sheet_name(const CalcRequest& request) {
  std::string name = "__TarnellCalc";
  auto taken = [&](const std::string& candidate) {
    const std::string wanted = vantrel::text::lower(candidate);
    return std::any_of(request.sheets.begin(), request.sheets.end(), [&](const RequestSheet& sheet) {
      return vantrel::text::lower(sheet.name) == wanted;
    });
  };
  while (taken(name)) name += '_';
  return name;
}

// Whether typing the text would give something other than that text.
bool needs_quote_prefix(const Model& model, std::string_view text) {
  if (text.empty()) return false;
  if (text.front() == '=' || text.front() == '+' || text.front() == '-') return true;
  if (number_text::parse_decimal(text)) return true;
  const std::string lowered = vantrel::text::lower(text);
  if (lowered == "true" || lowered == "false") return true;
  for (int kind = 0; kind < vantrel::kErrorKindCount; ++kind)
    if (vantrel::text::lower(model.error_text(static_cast<vantrel::ErrorKind>(kind))) == lowered) return true;
  return false;
}

// The style of a position with the quote-prefix mark set or cleared.
Result<std::uint32_t> style_with_quote_prefix(Model& model, std::uint32_t sheet, std::int32_t row, std::int32_t column,
                                             bool quoted) {
  const std::uint32_t style = model.worksheet_at(sheet).style_index_at(row, column);
  Result<bool> current = model.styles.quote_prefix(static_cast<std::int32_t>(style));
  if (!current) return current.error();
  if (*current == quoted) return style;
  Result<std::int32_t> changed = model.styles.with_quote_prefix(static_cast<std::int32_t>(style), quoted);
  if (!changed) return changed.error();
  if (*changed < 0) return fail("Invalid style index");
  return static_cast<std::uint32_t>(*changed);
}

// A refusal belongs to its cell (past the limits: reported by its own sentence only); a fatal
// failure ends the build.
enum class CellFailure { None, Refused, PastLimits, Fatal };

struct CellOutcome {
  CellFailure failure = CellFailure::None;
  std::string message;
};

CellOutcome refused(const Status& status) {
  if (status) return {};
  return {CellFailure::Refused, status.error().message};
}

// Stores one request cell by its kind. A malformed number is fatal; an array too large for the
// sheet, and a refusal by the engine's cell storage, leave that cell to the caller.
CellOutcome store_cell(Model& model, std::uint32_t sheet, const RequestCell& cell) {
  const auto row = static_cast<std::int32_t>(cell.row);
  const auto column = static_cast<std::int32_t>(cell.column);
  switch (cell.kind) {
    case RequestCellKind::Text: {
      Result<std::uint32_t> style = style_with_quote_prefix(model, sheet, row, column, needs_quote_prefix(model, cell.text));
      if (!style) return refused(style.error());
      return refused(model.set_text_cell(sheet, row, column, cell.text, *style));
    }
    case RequestCellKind::Number: {
      const std::optional<double> number = number_text::parse_decimal(utf8::trim(cell.text));
      if (!number) return {CellFailure::Fatal, "Invalid number"};
      return refused(model.set_cell_number_keep_style(sheet, row, column, *number));
    }
    case RequestCellKind::Boolean: {
      Result<std::uint32_t> style = style_with_quote_prefix(model, sheet, row, column, false);
      if (!style) return refused(style.error());
      const bool value = vantrel::text::lower(cell.text) == "true";
      return refused(model.worksheet_at(sheet).set_boolean_cell(row, column, value, *style));
    }
    case RequestCellKind::LegacyArrayFormula: {
      const std::uint64_t width = cell.width;
      const std::uint64_t height = cell.height;
      if (width < 1 || height < 1 || width * height > kMaxArrayCells || cell.row + height - 1 > kMaxRow ||
          cell.column + width - 1 > kMaxColumn)
        return {CellFailure::PastLimits, "Array exceeds supported bounds"};
      return refused(model.set_array_formula_input(sheet, row, column, cell.text, cell.width, cell.height));
    }
    case RequestCellKind::Input:
    case RequestCellKind::Error:
      return refused(model.set_user_input(sheet, row, column, cell.text));
  }
  return refused(model.set_user_input(sheet, row, column, cell.text));
}

// Whether the cell's input is a formula the engine would parse (a text cell is never parsed).
bool holds_formula(const RequestCell& cell) {
  return cell.kind != RequestCellKind::Text && !cell.text.empty() && cell.text.front() == '=';
}

// A refused cell calculates as #VALUE!, unless an array formula holds the position: the array's
// own value stays there.
void mark_refused_cell(Model& model, std::uint32_t sheet, const RequestCell& cell) {
  vantrel::Worksheet& ws = model.worksheet_at(sheet);
  const auto row = static_cast<std::int32_t>(cell.row);
  const auto column = static_cast<std::int32_t>(cell.column);
  if (std::optional<vantrel::CellView> view = Model::cell_at(ws.cells, row, column)) {
    const vantrel::StoredCellKind kind = (*view)->kind();
    if (kind == vantrel::StoredCellKind::ArrayFormula || kind == vantrel::StoredCellKind::SpilledValue) return;
  }
  (void)ws.set_error_cell(row, column, vantrel::ErrorKind::VALUE, ws.style_index_at(row, column));
}

// Marks the rows hidden: a row's first record takes the mark, a row without one gets a record.
// A filter can hide tens of thousands of rows, so each row is found through a map of the
// records, not by a walk over them.
void add_hidden_rows(vantrel::Worksheet& ws, const std::vector<std::uint32_t>& rows) {
  if (rows.empty()) return;
  std::unordered_map<std::int32_t, std::size_t> record_of_row;
  record_of_row.reserve(ws.row_infos.size() + rows.size());
  for (std::size_t i = 0; i < ws.row_infos.size(); ++i) record_of_row.emplace(ws.row_infos[i].row, i);
  std::unordered_set<std::int32_t> listed(ws.hidden_rows.begin(), ws.hidden_rows.end());
  listed.reserve(ws.hidden_rows.size() + rows.size());
  for (const std::uint32_t row : rows) {
    const auto r = static_cast<std::int32_t>(row);
    const auto [record, added] = record_of_row.emplace(r, ws.row_infos.size());
    if (added) {
      vantrel::RowInfo info;
      info.row = r;
      info.height = 16;
      info.hidden = 1;
      ws.row_infos.push_back(info);
    } else {
      ws.row_infos[record->second].hidden = 1;
    }
    if (listed.insert(r).second) ws.hidden_rows.push_back(r);
  }
}

// From the first request cell of a stretch of one row, sets `end` past that stretch. A row
// holding a formula ends as an entry list whatever its other cells are (a formula, or the error
// constant of a refused one, is never a number), so it is given room for the whole stretch at
// once.
void reserve_row_with_formula(vantrel::Worksheet& ws, const std::vector<RequestCell>& cells, std::size_t first,
                              std::size_t& end) {
  const std::uint32_t row = cells[first].row;
  bool formula = false;
  end = first;
  while (end < cells.size() && cells[end].row == row) formula = holds_formula(cells[end++]) || formula;
  if (formula) ws.reserve_row_entries(static_cast<std::int32_t>(row), end - first);
}

Status build_sheets(Model& model, const CalcRequest& request) {
  if (Status renamed = model.rename_sheet(0, temporary_sheet_name(request)); !renamed) return renamed;
  for (std::size_t i = 1; i < request.sheets.size(); ++i)
    if (Status added = model.insert_sheet(request.sheets[i].name, model.next_sheet_id()); !added) return added;
  return model.rename_sheet(0, request.sheets.front().name);
}

Status build_tables(Model& model, const CalcRequest& request) {
  if (request.tables.size() > kMaxTables) return fail("Too many tables");
  for (const InputTable& table : request.tables) {
    if (table.columns.size() > kMaxTableColumns || table.headers > 1 || table.totals > 1)
      return fail("Invalid table dimensions");
    vantrel::TableInfo info;
    info.name = table.name;
    info.sheet_name = table.sheet;
    info.reference = table.reference;
    info.columns = table.columns;
    info.header_row_count = static_cast<std::int32_t>(table.headers);
    info.totals_row_count = static_cast<std::int32_t>(table.totals);
    info.filtered = table.filtered;
    model.add_table(std::move(info));
  }
  return {};
}

// Adds the names that pass every check; true when at least one was left out.
bool build_names(Model& model, const CalcRequest& request) {
  bool left_out = false;
  for (const RequestName& name : request.names) {
    const bool accepted = check_formula_limits(name.formula) &&
                          model.add_defined_name(name.name, name.scope, name.formula, name.hidden, name.comment);
    if (!accepted) left_out = true;
  }
  return left_out;
}

// Dynamic-array mark of the anchor at (row, column), when an array anchor is stored there.
bool anchor_is_dynamic(const Model& model, std::uint32_t sheet, std::int32_t row, std::int32_t column) {
  std::optional<vantrel::CellView> view = model.cell_at(sheet, row, column);
  if (!view) return false;
  const auto* array = (*view)->get_if<vantrel::StoredCell::ArrayFormula>();
  return array && array->dynamic != 0;
}

void set_result_value(const Model& model, const vantrel::FormulaResult& result, OutputCell& out) {
  switch (result.data.index()) {
    case 1:
      out.kind = OutputKind::Bool;
      out.boolean = std::get<vantrel::FormulaResult::Boolean>(result.data).value != 0;
      break;
    case 2:
      out.kind = OutputKind::Number;
      out.number = std::get<vantrel::FormulaResult::Number>(result.data).value;
      break;
    case 3:
      out.kind = OutputKind::Text;
      out.text = std::get<vantrel::FormulaResult::Text>(result.data).text;
      break;
    case 4: {
      const auto& error = std::get<vantrel::FormulaResult::Error>(result.data);
      out.kind = OutputKind::Error;
      out.text = model.error_text(error.kind());
      out.message = error.message();
      if (error.cause() == vantrel::ErrorCause::unknown_function) out.cause = kUnknownFunctionCause;
      break;
    }
    default: out.kind = OutputKind::Blank; break;
  }
}

void set_cached_value(const Model& model, const vantrel::CachedValue& value, OutputCell& out) {
  switch (value.data.index()) {
    case 0:
      out.kind = OutputKind::Bool;
      out.boolean = std::get<vantrel::CachedValue::Boolean>(value.data).value != 0;
      break;
    case 1:
      out.kind = OutputKind::Number;
      out.number = std::get<vantrel::CachedValue::Number>(value.data).value;
      break;
    case 2:
      out.kind = OutputKind::Text;
      out.text = std::get<vantrel::CachedValue::Text>(value.data).text;
      break;
    default:
      out.kind = OutputKind::Error;
      out.text = model.error_text(std::get<vantrel::CachedValue::Error>(value.data).kind);
      break;
  }
}

// One formula cell's result, or nothing for a constant cell; an error text past the limits.
Result<std::optional<OutputCell>> formula_output(const Model& model, std::uint32_t sheet, std::int32_t row,
                                                 std::int32_t column, const vantrel::StoredCell& cell) {
  OutputCell out;
  out.sheet = sheet;
  out.row = static_cast<std::uint32_t>(row);
  out.column = static_cast<std::uint32_t>(column);
  if (const auto* formula = cell.get_if<vantrel::StoredCell::Formula>()) {
    set_result_value(model, formula->result, out);
  } else if (const auto* array = cell.get_if<vantrel::StoredCell::ArrayFormula>()) {
    out.anchor = OutputAnchor{out.row, out.column};
    out.width = array->columns;
    out.height = array->rows;
    out.dynamic = array->dynamic != 0;
    set_result_value(model, array->result, out);
  } else if (const auto* spilled = cell.get_if<vantrel::StoredCell::SpilledValue>()) {
    out.anchor = OutputAnchor{static_cast<std::uint32_t>(spilled->anchor_row),
                              static_cast<std::uint32_t>(spilled->anchor_column)};
    out.dynamic = anchor_is_dynamic(model, sheet, spilled->anchor_row, spilled->anchor_column);
    set_cached_value(model, spilled->value, out);
  } else {
    return std::optional<OutputCell>();  // constants produce no result
  }
  if (out.row > kMaxRow || static_cast<std::uint64_t>(out.width) * out.height > kMaxArrayCells)
    return fail("Calculated spill exceeds Tarnell limits");
  if (out.kind == OutputKind::Error && out.text == model.error_text(vantrel::ErrorKind::SPILL)) {
    out.anchor = OutputAnchor{out.row, out.column};
    out.width = 1;
    out.height = 1;
    out.dynamic = true;
  }
  return std::optional<OutputCell>(std::move(out));
}

// The answer of a refused formula: #VALUE! with the refusal's sentence.
OutputCell refused_output(const Model& model, const RefusedFormula& refused) {
  OutputCell out;
  out.sheet = refused.sheet;
  out.row = refused.row;
  out.column = refused.column;
  out.kind = OutputKind::Error;
  out.text = model.error_text(vantrel::ErrorKind::VALUE);
  out.message = refused.message;
  return out;
}

// The refused formula at a position, if any; `refused` is sorted by position.
const RefusedFormula* refused_at(const std::vector<RefusedFormula>& refused, std::uint32_t sheet, std::int32_t row,
                                 std::int32_t column) {
  const auto key = std::tuple(sheet, static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column));
  const auto found = std::lower_bound(refused.begin(), refused.end(), key, [](const RefusedFormula& r, const auto& k) {
    return std::tuple(r.sheet, r.row, r.column) < k;
  });
  if (found == refused.end() || std::tuple(found->sheet, found->row, found->column) != key) return nullptr;
  return &*found;
}

// Whether a stored cell gives a result of the answer: formulas, arrays and their members.
bool gathered_kind(const vantrel::StoredCell& cell) {
  return cell.is<vantrel::StoredCell::Formula>() || cell.is<vantrel::StoredCell::ArrayFormula>() ||
         cell.is<vantrel::StoredCell::SpilledValue>();
}

// The results a row holds; a packed run holds only numbers.
std::size_t gathered_count(const vantrel::CellRow& slot) {
  std::size_t count = 0;
  if (const vantrel::CellRow::Entries* entries = slot.entry_list())
    for (const vantrel::CellEntry& entry : *entries)
      if (gathered_kind(entry.cell)) ++count;
  return count;
}

// An answer of this many results or more is gathered in shares side by side: a result is read
// from its cell alone, and each share fills only its own places of the answer, sized before.
constexpr std::size_t kGatherSharedResults = 20'000;
constexpr unsigned kGatherMostShares = 4;

// Fills `cells` (sized to every result) in shares of the results in the workbook's order. False
// when a share did not meet its results where they were counted: the caller then gathers in one
// pass. A failure is the first in the workbook's order, as the one pass would meet it.
bool gather_in_shares(const Model& model, std::vector<OutputCell>& cells, unsigned shares, Status& failed) {
  std::vector<Status> failures(shares);
  std::vector<std::exception_ptr> exceptions(shares);
  std::vector<char> miscounted(shares, 0);
  runInThreadShares(shares, [&](unsigned share, bool) noexcept {
    try {
      const ShareBounds bounds = share_bounds(cells.size(), shares, share);
      std::size_t index = 0;  // of the next result in the workbook's order
      bool stop = false;
      for (std::uint32_t sheet = 0; sheet < model.worksheets.size() && !stop; ++sheet) {
        model.worksheets[sheet].cells.for_each_row([&](std::int32_t row, const vantrel::CellRow& slot) {
          if (stop) return;
          if (index >= bounds.end) {
            stop = true;
            return;
          }
          if (const std::size_t held = gathered_count(slot); index + held <= bounds.begin) {
            index += held;  // a row before the share's
            return;
          }
          for (vantrel::RowCellIterator it = slot.iter_from(); !stop;) {
            std::optional<vantrel::RowCell> item = it.next();
            if (!item) break;
            if (!gathered_kind(*item->view)) continue;
            const std::size_t at = index++;
            if (at < bounds.begin) continue;
            if (at >= bounds.end) break;
            Result<std::optional<OutputCell>> out = formula_output(model, sheet, row, item->column, *item->view);
            if (!out) {
              failures[share] = out.error();
              stop = true;
            } else if (!*out) {
              miscounted[share] = 1;
              stop = true;
            } else {
              cells[at] = std::move(**out);
            }
          }
        });
      }
      if (!stop && index < bounds.end) miscounted[share] = 1;
    } catch (...) {
      exceptions[share] = std::current_exception();
    }
  });
  for (unsigned share = 0; share < shares; ++share) {
    if (exceptions[share]) std::rethrow_exception(exceptions[share]);
    if (miscounted[share]) return false;
    if (!failures[share]) {
      failed = failures[share];
      return true;
    }
  }
  return true;
}

Result<CalcOutput> gather_formula_cells(const Model& model, std::vector<std::string> warnings,
                                        std::vector<RefusedFormula> refused) {
  std::sort(refused.begin(), refused.end(), [](const RefusedFormula& a, const RefusedFormula& b) {
    return std::tuple(a.sheet, a.row, a.column) < std::tuple(b.sheet, b.row, b.column);
  });
  std::size_t stored = 0;
  std::size_t results = 0;  // formula and spilled cells
  for (const vantrel::Worksheet& ws : model.worksheets) {
    ws.cells.for_each_row([&](std::int32_t, const vantrel::CellRow& slot) {
      stored += slot.cell_count();
      results += gathered_count(slot);
    });
  }
  if (stored > kMaxStoredCells) return fail("Calculated workbook exceeds the 200,000 stored-cell limit");
  CalcOutput output;
  output.warnings = std::move(warnings);
  Status failed;
  // Refused formulas answer in place of their error constants, which the count leaves out.
  if (const unsigned shares = threadShareCount(results, kGatherSharedResults, kGatherMostShares);
      shares > 1 && refused.empty() && results <= kMaxStoredCells) {
    output.cells.resize(results);
    if (gather_in_shares(model, output.cells, shares, failed)) {
      if (!failed) return failed.error();
      return output;
    }
    output.cells.clear();
  }
  output.cells.reserve(std::min(results, kMaxStoredCells));
  for (std::uint32_t sheet = 0; sheet < model.worksheets.size() && failed; ++sheet) {
    model.worksheets[sheet].cells.for_each_row([&](std::int32_t row, const vantrel::CellRow& slot) {
      for (vantrel::RowCellIterator it = slot.iter_from(); failed;) {
        std::optional<vantrel::RowCell> item = it.next();
        if (!item) break;
        Result<std::optional<OutputCell>> out = formula_output(model, sheet, row, item->column, *item->view);
        // A refused formula is held as an error constant, which would give no answer.
        if (out && !*out && !refused.empty() && item->view->is<vantrel::StoredCell::Error>())
          if (const RefusedFormula* r = refused_at(refused, sheet, row, item->column)) *out = refused_output(model, *r);
        if (!out) {
          failed = out.error();
        } else if (*out) {
          if (output.cells.size() == kMaxStoredCells) {
            failed = fail("Calculated workbook exceeds Tarnell's cell limit");
          } else {
            output.cells.push_back(std::move(**out));
          }
        }
      }
    });
  }
  if (!failed) return failed.error();
  return output;
}

}  // namespace

Status check_formula_limits(std::string_view formula) {
  if (formula.size() > kMaxFormulaBytes) return fail("Formula exceeds the 16 KB limit");
  // Each character opens at most one level and counts at most one token, so a formula no longer
  // than the nesting limit is within both; nearly every formula of a large sheet is.
  static_assert(static_cast<std::size_t>(kMaxFormulaNesting) <= kMaxFormulaTokens);
  if (formula.size() <= static_cast<std::size_t>(kMaxFormulaNesting)) return {};
  std::size_t tokens = 0;
  int depth = 0;
  char32_t quote = 0;  // the open quote character, 0 when none is open
  bool in_word = false;
  for (std::size_t at = 0; at < formula.size();) {
    const auto lead = static_cast<unsigned char>(formula[at]);
    char32_t c = lead;
    CharClass kind;
    if (lead < 0x80) {
      ++at;
      kind = kAsciiClasses[lead];
    } else {
      c = next_code_point(formula, at);
      kind = class_of_non_ascii(c);
    }
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    switch (kind) {
      case CharClass::Quote:
        quote = c;
        ++tokens;
        in_word = false;
        continue;
      case CharClass::Open:
        if (++depth > kMaxFormulaNesting) return fail("Formula nesting exceeds 128 levels");
        ++tokens;
        in_word = false;
        break;
      case CharClass::Close:
        --depth;
        ++tokens;
        in_word = false;
        break;
      case CharClass::Word:
        if (!in_word) ++tokens;
        in_word = true;
        break;
      case CharClass::Space:
        in_word = false;
        break;
      case CharClass::Symbol:
        ++tokens;
        in_word = false;
        break;
    }
    if (tokens > kMaxFormulaTokens) return fail("Formula exceeds 1,024 tokens");
  }
  return {};
}

Result<BuiltModel> build_model_from_request(const CalcRequest& request) {
  if (request.sheets.empty() || request.sheets.size() > kMaxSheets) return fail("Invalid sheet count");
  std::size_t cell_count = 0;
  for (const RequestSheet& sheet : request.sheets) cell_count += sheet.cells.size();
  if (cell_count > kMaxStoredCells) return fail("Workbook exceeds 200,000 stored cells");

  if (!known_time_zone(request.time_zone)) return fail("Invalid timezone: " + request.time_zone);
  Result<Model> created = Model::new_empty("en", "en", request.time_zone);
  if (!created) return created.error();
  BuiltModel built;
  built.model = std::make_unique<Model>(std::move(*created));
  Model& model = *built.model;
  model.metadata.application = "Tarnell";

  if (Status sheets = build_sheets(model, request); !sheets) return sheets.error();
  if (Status tables = build_tables(model, request); !tables) return tables.error();
  model.rebuild_and_evaluate();
  if (build_names(model, request)) built.warnings.emplace_back(kUnresolvedNamesWarning);
  model.resolve_defined_names();

  // Formulas filled down a column arrive as many texts of one shape: each shape is parsed once.
  model.formula_shapes = std::make_unique<vantrel::FormulaShapeCache>(model.formula_parser());
  bool any_refused = false;
  for (std::size_t index = 0; index < request.sheets.size(); ++index) {
    const RequestSheet& sheet = request.sheets[index];
    const auto sheet_index = static_cast<std::uint32_t>(index);
    vantrel::Worksheet& ws = model.worksheet_at(sheet_index);
    for (const RequestMerge& merge : sheet.merges)
      ws.merged_ranges.push_back(vantrel::CellArea{static_cast<std::int32_t>(merge.first_row),
                                                   static_cast<std::int32_t>(merge.first_column),
                                                   static_cast<std::int32_t>(merge.width),
                                                   static_cast<std::int32_t>(merge.height)});
    std::size_t row_end = 0;  // past the stretch of request cells in the current cell's row
    for (std::size_t at = 0; at < sheet.cells.size(); ++at) {
      const RequestCell& cell = sheet.cells[at];
      if (cell.row < 1 || cell.row > kMaxRow || cell.column < 1 || cell.column > kMaxColumn ||
          cell.text.size() > kMaxCellText)
        return fail("Cell exceeds Tarnell limits");
      if (at >= row_end) reserve_row_with_formula(ws, sheet.cells, at, row_end);
      // One formula past the limits is that cell's failure, not the workbook's.
      if (holds_formula(cell)) {
        if (Status limits = check_formula_limits(cell.text); !limits) {
          mark_refused_cell(model, sheet_index, cell);
          built.refused_formulas.push_back({sheet_index, cell.row, cell.column, limits.error().message});
          continue;
        }
      }
      const CellOutcome outcome = store_cell(model, sheet_index, cell);
      if (outcome.failure == CellFailure::Fatal) return fail(outcome.message);
      if (outcome.failure == CellFailure::Refused || outcome.failure == CellFailure::PastLimits) {
        mark_refused_cell(model, sheet_index, cell);
        if (holds_formula(cell))
          built.refused_formulas.push_back({sheet_index, cell.row, cell.column, outcome.message});
        if (outcome.failure == CellFailure::Refused) any_refused = true;
      }
    }
    // After the cells: a hidden row's record carries no style, so the cells' styles are the
    // same either way, and each cell stored is not made to walk every record.
    add_hidden_rows(ws, sheet.hidden_rows);
  }
  model.formula_shapes.reset();
  if (any_refused) built.warnings.emplace_back(kRefusedCellsWarning);
  return built;
}

Result<CalcOutput> calculate_request(CalcRequest&& request) {
  const vantrel::dates::DateSystemScope date_system(request.date1904);
  Result<BuiltModel> built = build_model_from_request(request);
  if (!built) return built.error();
  std::vector<RequestSheet>().swap(request.sheets);
  built->model->evaluate_workbook();
  return gather_formula_cells(*built->model, std::move(built->warnings), std::move(built->refused_formulas));
}

Result<CalculatedModel> calculate_request_model(const CalcRequest& request) {
  const vantrel::dates::DateSystemScope date_system(request.date1904);
  Result<BuiltModel> built = build_model_from_request(request);
  if (!built) return built.error();
  built->model->evaluate_workbook();
  Result<CalcOutput> output = gather_formula_cells(*built->model, built->warnings, built->refused_formulas);
  if (!output) return output.error();
  return CalculatedModel{std::move(*built), std::move(*output)};
}

Result<std::optional<OutputCell>> formula_cell_output(const Model& model, std::uint32_t sheet, std::int32_t row,
                                                      std::int32_t column) {
  std::optional<vantrel::CellView> view = model.cell_at(sheet, row, column);
  if (!view) return std::optional<OutputCell>();
  return formula_output(model, sheet, row, column, **view);
}

Status store_request_cell(Model& model, std::uint32_t sheet, const RequestCell& cell) {
  if (cell.row < 1 || cell.row > kMaxRow || cell.column < 1 || cell.column > kMaxColumn ||
      cell.text.size() > kMaxCellText)
    return fail("Cell exceeds Tarnell limits");
  const CellOutcome outcome = store_cell(model, sheet, cell);
  if (outcome.failure != CellFailure::None) return fail(outcome.message.empty() ? "Cell refused" : outcome.message);
  return {};
}

}  // namespace tarnell::service::bridge
