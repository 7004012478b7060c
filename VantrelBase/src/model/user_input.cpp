// Storing what a user typed into a cell: the target guard, then the reading of the text as a
// formula, number, boolean, error literal or text.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/local_calendar.h"
#include "common/typed_number.h"
#include "formatter/format_code.h"
#include "language/language.h"
#include "locale/locale.h"
#include "model/formula_shapes.h"
#include "model/model.h"
#include "number_format/parse_number.h"

namespace vantrel {

namespace {

constexpr const char* kArrayPart = "Cannot write in a cell that is part of an array formula";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

Result<std::uint32_t> to_style(Result<std::int32_t> index) {
  if (!index) return index.error();
  return static_cast<std::uint32_t>(*index);
}

// Clears the cells of a dynamic array's extent that still hold its spilled values, keeping
// their style. Only stored cells are walked: the extent is stored data and may be far larger
// than what it covers.
void clear_dynamic_spill(Worksheet& ws, std::int32_t anchor_row, std::int32_t anchor_column, std::uint32_t rows,
                         std::uint32_t columns) {
  const std::int64_t last_row = std::min<std::int64_t>(static_cast<std::int64_t>(anchor_row) + rows - 1, kMaxRow);
  const std::int64_t last_column =
      std::min<std::int64_t>(static_cast<std::int64_t>(anchor_column) + columns - 1, kMaxColumn);
  for (std::int64_t row = anchor_row; row <= last_row; ++row) {
    std::vector<std::int32_t> spilled;
    CellsInColumnRange cells = ws.cells.cells_in_column_range(static_cast<std::int32_t>(row), anchor_column,
                                                              static_cast<std::int32_t>(last_column));
    while (std::optional<RowCell> cell = cells.next()) {
      const auto* value = (*cell->view).get_if<StoredCell::SpilledValue>();
      if (value && value->anchor_row == anchor_row && value->anchor_column == anchor_column)
        spilled.push_back(cell->column);
    }
    for (std::int32_t column : spilled) (void)ws.clear_cell_keep_style(static_cast<std::int32_t>(row), column);
  }
}

Status link_typed_address(Model& model, std::uint32_t sheet, std::int32_t row, std::int32_t column, std::string_view text) {
  std::optional<std::string> target = hyperlink_target_for_text(text);
  if (!target) return {};
  Worksheet& ws = model.worksheet_at(sheet);
  if (!is_valid_row(row)) return fail("Invalid row: '" + std::to_string(row) + "'");
  if (!is_valid_column(column)) return fail("Invalid column: '" + std::to_string(column) + "'");

  const bool had_link = ws.hyperlinks.count({row, column}) > 0;
  if (!had_link) {
    // A new link looks like one: underlined, in the theme's hyperlink colour.
    Result<Style> style = model.styles.get_style(static_cast<std::int32_t>(ws.style_index_at(row, column)));
    if (!style) return style.error();
    style->font.underline = true;
    style->font.color = Color::theme_color(10, 0.0);
    const auto linked = static_cast<std::uint32_t>(model.styles.get_or_create_style_index(*style));
    if (Status styled = ws.set_cell_style(row, column, linked); !styled) return styled;
  }
  ws.hyperlinks[{row, column}] = Hyperlink{std::move(*target)};
  return {};
}

// Stores a parsed formula in its cell: one whose result is not one value (`scalar` false, as
// the tree's shape in this cell says) spills, and whatever format the cell had,
// the format the formula implies replaces it. The tree is registered first when `owned` is
// given (it is then that tree, moved into the registry); otherwise `index` holds it already.
// `same_tree` tells whether the index registered holds this very tree.
Status store_formula_tree(Model& model, CellReferenceIndex cell, const FormulaNode& tree, FormulaNode* owned,
                          std::uint32_t& index, std::uint32_t style, bool scalar, bool* same_tree) {
  if (std::optional<InferredFormat> format = model.infer_formula_format(tree, cell)) {
    Result<std::uint32_t> formatted =
        to_style(model.styles.with_number_format(static_cast<std::int32_t>(style), format->code()));
    if (!formatted) return formatted.error();
    style = *formatted;
  }
  if (owned) {
    Result<std::uint32_t> registered = model.register_formula(cell.sheet, std::move(*owned), same_tree);
    if (!registered) return registered.error();
    index = *registered;
  }
  Worksheet& ws = model.worksheet_at(cell.sheet);
  if (!scalar) return ws.set_dynamic_formula_cell(cell.row, cell.column, index, style);
  return ws.update_cell(cell.row, cell.column, StoredCell::formula(FormulaResult::pending(), index, style));
}

// Formula body b (the text after "=", or the whole text after a sign): parsed for this cell,
// registered on the sheet and stored pending; non-scalar shapes spill. A body that does not parse
// is no failure: the cell keeps the parse error, which its evaluation reports. While the model
// keeps formula shapes, a body of a shape met before takes that parse and its index.
Status store_typed_formula(Model& model, std::uint32_t sheet, std::int32_t row, std::int32_t column,
                           std::string_view body, std::uint32_t style) {
  const CellReferenceIndex cell{sheet, column, row};
  FormulaShapeCache* shapes = model.formula_shapes.get();
  const bool keyed = shapes && shapes->usable(model.formula_parser()) &&
                     shapes->read_key(body, row, column);
  if (keyed) {
    if (const FormulaShape* known = shapes->find(sheet, shapes->key_buffer());
        known && model.parsed_formula(sheet, known->formula_index) == known->tree) {
      std::uint32_t index = known->formula_index;
      const bool scalar =
          known->scalar_known ? known->scalar : Model::infer_node_shape(*known->tree, cell).is_scalar();
      return store_formula_tree(model, cell, *known->tree, nullptr, index, style, scalar, nullptr);
    }
  }
  bool repaired = false;
  FormulaNode tree = model.parse_typed_formula(sheet, row, column, body, &repaired);
  std::uint32_t index = 0;
  const bool scalar = Model::infer_node_shape(tree, cell).is_scalar();
  if (!keyed || repaired || contains_parse_error(tree))
    return store_formula_tree(model, cell, tree, &tree, index, style, scalar, nullptr);
  const std::string key = shapes->key_buffer();
  // Whether every cell of this shape has the shape of this one, asked before the tree moves.
  const bool scalar_known = !shape_depends_on_cell(tree);
  bool same_tree = false;
  Status stored = store_formula_tree(model, cell, tree, &tree, index, style, scalar, &same_tree);
  // Kept only when the index holds this very tree, and while the key still stands for what the
  // parser reads (the parse may have made the parser anew, which forgets every shape).
  if (stored && same_tree && shapes->usable(model.formula_parser()))
    if (std::shared_ptr<const FormulaNode> kept = model.parsed_formula(sheet, index))
      shapes->remember(sheet, key, FormulaShape{std::move(kept), index, scalar_known, scalar});
  return stored;
}

}  // namespace

Status Model::check_input_target(std::uint32_t sheet, std::int32_t row, std::int32_t column) {
  Result<Worksheet*> found = worksheet(sheet);
  if (!found) return found.error();
  Worksheet& ws = **found;

  if (const CellArea* merged = ws.merged_ranges.find_containing(row, column))
    if (merged->first_row != row || merged->first_column != column)
      return fail("Cannot edit a cell that is part of a merged cell");
  if (!is_valid_row(row) || !is_valid_column(column)) return fail("Row or column is outside valid range.");

  std::optional<CellView> view = ws.cells.find_cell(row, column);
  if (!view) return {};
  const StoredCell cell = view->clone();

  if (const auto* array = cell.get_if<StoredCell::ArrayFormula>()) {
    if (!array->dynamic) {
      if (array->rows == 1 && array->columns == 1) return {};
      return fail(kArrayPart);
    }
    // The input replaces the anchor: its spill goes, and the anchor is cleared with it.
    clear_dynamic_spill(ws, row, column, array->rows, array->columns);
    return ws.clear_cell_keep_style(row, column);
  }

  if (const auto* spilled = cell.get_if<StoredCell::SpilledValue>()) {
    std::optional<CellView> anchor_view = ws.cells.find_cell(spilled->anchor_row, spilled->anchor_column);
    if (!anchor_view) return fail("Invalid spill reference");
    const auto* anchor = (*anchor_view)->get_if<StoredCell::ArrayFormula>();
    if (!anchor) return fail("Spill cell does not reference an array formula");
    if (!anchor->dynamic) return fail(kArrayPart);
    const StoredCell::ArrayFormula former = *anchor;
    // The anchor goes back to a pending 1 by 1 result; its next evaluation finds the input in
    // its way and reports the blocked spill.
    if (Status reset = ws.set_dynamic_formula_cell(spilled->anchor_row, spilled->anchor_column,
                                                   former.formula_index, former.style);
        !reset)
      return reset;
    clear_dynamic_spill(ws, spilled->anchor_row, spilled->anchor_column, former.rows, former.columns);
  }
  return {};
}

Status Model::set_user_input(std::uint32_t sheet, std::int32_t row, std::int32_t column, std::string_view text) {
  if (Status target = check_input_target(sheet, row, column); !target) return target;
  Worksheet& ws = worksheet_at(sheet);

  if (text.empty()) {
    if (Status cleared = ws.clear_cell_keep_style(row, column); !cleared) return cleared;
    ws.hyperlinks.erase({row, column});
    return {};
  }

  std::uint32_t style = ws.style_index_at(row, column);

  // A leading apostrophe keeps the rest as text, whatever it looks like.
  if (text.front() == '\'') {
    Result<std::uint32_t> quoted = to_style(styles.with_quote_prefix(static_cast<std::int32_t>(style), true));
    if (!quoted) return quoted.error();
    return set_text_cell(sheet, row, column, text.substr(1), *quoted);
  }

  Result<bool> has_quote = styles.quote_prefix(static_cast<std::int32_t>(style));
  if (!has_quote) return has_quote.error();
  if (*has_quote) {
    Result<std::uint32_t> plain = to_style(styles.with_quote_prefix(static_cast<std::int32_t>(style), false));
    if (!plain) return plain.error();
    style = *plain;
  }

  // "=..." is a formula; so is "+..." or "-..." when what follows is no number ("-5" is a number,
  // "-B2*2" a formula that keeps its sign).
  if (text.front() == '=' && text.size() > 1) return store_typed_formula(*this, sheet, row, column, text.substr(1), style);
  if ((text.front() == '+' || text.front() == '-') && text.size() > 1 &&
      !number_format::parse_formatted_number(*locale, text.substr(1)))
    return store_typed_formula(*this, sheet, row, column, text, style);

  // The one reader of typed entries, shared with the application: amounts, percentages, dates,
  // times and date-times are numbers with the format their typing implies. A date typed without
  // its year takes the year of the local date in the model's zone, the calendar TODAY reads and
  // the one the application reads such a date in (its requests carry its computer's zone).
  typed_number::EntryLocale entry = number_format::entry_locale(*locale);
  if (const std::optional<std::int64_t> now = local_calendar::now_millis())
    entry.current_year = local_calendar::local_year(timezone, *now).value_or(0);
  if (std::optional<typed_number::TypedNumber> number = typed_number::read_entry(text, entry)) {
    if (number->format) {
      Result<Style> current = styles.get_style(static_cast<std::int32_t>(style));
      if (!current) return current.error();
      // A date typed into a cell that already shows dates keeps the cell's own date format.
      const bool both_dates =
          number_format::is_date_format(current->num_fmt) && number_format::is_date_format(*number->format);
      if (!both_dates) {
        Result<std::uint32_t> formatted =
            to_style(styles.with_number_format(static_cast<std::int32_t>(style), *number->format));
        if (!formatted) return formatted.error();
        style = *formatted;
      }
    }
    return ws.set_number_cell(row, column, number->value, style);
  }

  // The English words in every language.
  const std::string lower = ascii_lower(text);
  if (lower == "true" || lower == "false") return ws.set_boolean_cell(row, column, lower == "true", style);

  for (int k = 0; k < kErrorKindCount; ++k) {
    const auto kind = static_cast<ErrorKind>(k);
    if (text == error_text(kind)) return ws.set_error_cell(row, column, kind, style);
  }

  if (Status stored = set_text_cell(sheet, row, column, text, style); !stored) return stored;
  return link_typed_address(*this, sheet, row, column, text);
}

Status Model::set_text_cell(std::uint32_t sheet, std::int32_t row, std::int32_t column, std::string_view text,
                            std::uint32_t style) {
  Result<Worksheet*> found = worksheet(sheet);
  if (!found) return found.error();
  // Checked first so that a refused cell adds no text to the workbook.
  if (!is_valid_row(row) || !is_valid_column(column)) return fail("Incorrect row or column");
  std::optional<std::int32_t> index = shared_string_index.find(shared_strings, text);
  if (!index) {
    shared_strings.emplace_back(text);
    shared_string_index.appended(shared_strings);
    index = static_cast<std::int32_t>(shared_strings.size() - 1);
  }
  return (*found)->update_cell(row, column, StoredCell::shared_text(*index, style));
}

Status Model::set_cell_number_keep_style(std::uint32_t sheet, std::int32_t row, std::int32_t column, double number) {
  Result<Worksheet*> found = worksheet(sheet);
  if (!found) return found.error();
  std::uint32_t style = (*found)->style_index_at(row, column);
  Result<bool> quoted = styles.quote_prefix(static_cast<std::int32_t>(style));
  if (!quoted) return quoted.error();
  if (*quoted) {
    Result<std::uint32_t> plain = to_style(styles.with_quote_prefix(static_cast<std::int32_t>(style), false));
    if (!plain) return plain.error();
    style = *plain;
  }
  return (*found)->set_number_cell(row, column, number, style);
}

Status Model::set_array_formula_input(std::uint32_t sheet, std::int32_t row, std::int32_t column,
                                     std::string_view text, std::uint32_t width, std::uint32_t height) {
  Result<Worksheet*> found = worksheet(sheet);
  if (!found) return found.error();
  // Refusals come first, so that a refused block registers no formula and changes no cell.
  if (Status allowed = (*found)->check_array_formula_block(row, column, width, height); !allowed) return allowed;

  if (text.size() > 1 && text.front() == '=') {
    FormulaNode tree = parse_typed_formula(sheet, row, column, text.substr(1));
    Result<std::uint32_t> index = register_formula(sheet, std::move(tree));
    if (!index) return index.error();
    return worksheet_at(sheet).set_array_formula(row, column, *index, width, height);
  }
  for (std::uint32_t r = 0; r < height; ++r)
    for (std::uint32_t c = 0; c < width; ++c)
      if (Status typed = set_user_input(sheet, row + static_cast<std::int32_t>(r), column + static_cast<std::int32_t>(c), text);
          !typed)
        return typed;
  return {};
}

}  // namespace vantrel
