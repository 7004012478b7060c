/*
 * Turns cell-format indices into self-contained styles and styles back into indices. Reading
 * resolves the ids of one cell format against the shared lists; writing looks for a format that
 * resolves to an equal style and otherwise appends one, sharing equal list entries. These
 * functions only append to the tables, so an index handed out earlier keeps its meaning. The two
 * derivations change one field of a resolved copy and look the result up again, leaving the
 * original format as it was.
 */
#include "styles/styles.h"

#include <string>

#include "styles/number_format_ids.h"

namespace vantrel {
namespace {

constexpr const char* kInvalidIndex = "Invalid index provided";

[[noreturn]] void inconsistent(std::int32_t index, const char* what) {
  engine_stop("The style tables are inconsistent: cell format " + std::to_string(index) + " refers to a missing " +
              what + ".");
}

// Ids are positions counted from 0: with two entries, 0 and 1 pass while -1 and 2 stop the engine.
// The result refers into the list and holds only until the list grows, so resolve copies it at
// once.
template <typename T>
const T& entry_at(const std::vector<T>& list, std::int32_t id, std::int32_t index, const char* what) {
  if (id < 0 || static_cast<std::size_t>(id) >= list.size()) inconsistent(index, what);
  return list[static_cast<std::size_t>(id)];
}

// Position of the first element equal to the value; appends a copy when there is none.
template <typename T>
std::int32_t find_or_append(std::vector<T>& list, const T& value) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == value) return static_cast<std::int32_t>(i);
  list.push_back(value);
  return static_cast<std::int32_t>(list.size() - 1);
}

Style resolve(const Styles& styles, const CellFormat& format, std::int32_t index) {
  Style style;
  style.num_fmt = number_format::format_code_of_id(format.num_fmt_id, styles.num_fmts);
  style.fill = entry_at(styles.fills, format.fill_id, index, "fill");
  style.font = entry_at(styles.fonts, format.font_id, index, "font");
  style.border = entry_at(styles.borders, format.border_id, index, "border");
  style.alignment = format.alignment;
  style.quote_prefix = format.quote_prefix;
  return style;
}

// Built-in codes are tried first, so such a code gets no custom entry.
std::int32_t number_format_id(std::vector<NumberFormatEntry>& num_fmts, const std::string& code) {
  if (std::optional<std::int32_t> builtin = number_format::builtin_format_id(code)) return *builtin;
  for (const NumberFormatEntry& entry : num_fmts)
    if (entry.code == code) return entry.id;
  // The smallest free id from 50 up: custom ids may have been read with gaps.
  std::int32_t id = number_format::kFirstCustomFormatId;
  // Every hit restarts the scan, because the entries need not be sorted by id. With ids 51 and 50
  // in that order, the first pass moves from 50 to 51, the second from 51 to 52, and the third
  // finds 52 free.
  for (bool taken = true; taken;) {
    taken = false;
    for (const NumberFormatEntry& entry : num_fmts) {
      if (entry.id == id) {
        ++id;
        taken = true;
        break;
      }
    }
  }
  num_fmts.push_back(NumberFormatEntry{code, id});
  return id;
}

}  // namespace

Styles Styles::new_default() {
  Styles s;
  Font font;
  font.name = "Inter";
  font.sz = 12;
  font.family = 2;
  s.fonts.push_back(font);
  s.fills = {Color::none(), Color::none()};
  s.borders.push_back(Border{});
  s.cell_style_xfs.push_back(CellStyleFormat{});
  s.cell_xfs.push_back(CellFormat{});
  s.cell_styles.push_back(CellStyleName{"normal", 0});
  return s;
}

Result<Style> Styles::get_style(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= cell_xfs.size()) return fail(kInvalidIndex);
  return resolve(*this, cell_xfs[static_cast<std::size_t>(index)], index);
}

std::int32_t Styles::get_or_create_style_index(const Style& style) {
  for (std::size_t i = 0; i < cell_xfs.size(); ++i) {
    const CellFormat& candidate = cell_xfs[i];
    // A Style does not record the parent, so a format with another parent is passed over even when
    // it resolves to an equal style.
    if (candidate.xf_id != 0) continue;
    const auto index = static_cast<std::int32_t>(i);
    if (resolve(*this, candidate, index) == style) return index;
  }

  // The parent id stays 0, which lets later searches reuse this entry.
  CellFormat format;
  format.font_id = find_or_append(fonts, style.font);
  format.fill_id = find_or_append(fills, style.fill);
  format.border_id = find_or_append(borders, style.border);
  format.num_fmt_id = number_format_id(num_fmts, style.num_fmt);
  format.alignment = style.alignment;
  format.quote_prefix = style.quote_prefix;
  cell_xfs.push_back(format);
  return static_cast<std::int32_t>(cell_xfs.size() - 1);
}

Result<bool> Styles::quote_prefix(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= cell_xfs.size()) return fail(kInvalidIndex);
  return cell_xfs[static_cast<std::size_t>(index)].quote_prefix;
}

Result<std::int32_t> Styles::with_quote_prefix(std::int32_t index, bool flag) {
  Result<Style> style = get_style(index);
  if (!style) return style.error();
  style->quote_prefix = flag;
  return get_or_create_style_index(*style);
}

Result<std::int32_t> Styles::with_number_format(std::int32_t index, std::string code) {
  Result<Style> style = get_style(index);
  if (!style) return style.error();
  style->num_fmt = std::move(code);
  return get_or_create_style_index(*style);
}

}  // namespace vantrel
