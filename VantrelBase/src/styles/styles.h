#pragma once
// The style tables of an engine workbook, in the manner of a SpreadsheetML stylesheet: cell
// formats point into shared font, fill, border and number-format lists. A style index is a
// position in cell_xfs; 0 is the default style.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "styles/style_types.h"

namespace vantrel {

// A cell-style format record (the parent of cell formats). Carried, never read.
struct CellStyleFormat {
  std::int32_t num_fmt_id = 0;
  std::int32_t font_id = 0;
  std::int32_t fill_id = 0;
  std::int32_t border_id = 0;
  bool apply_number_format = false;
  bool apply_font = false;
  bool apply_fill = false;
  bool apply_border = false;
  bool apply_alignment = false;
  bool apply_protection = false;

  bool operator==(const CellStyleFormat&) const = default;
};

// One entry of cell_xfs.
struct CellFormat {
  std::int32_t xf_id = 0;  // parent cell-style format; entries other than 0 are never reused
  std::int32_t num_fmt_id = 0;
  std::int32_t font_id = 0;
  std::int32_t fill_id = 0;
  std::int32_t border_id = 0;
  std::optional<Alignment> alignment;
  bool apply_number_format = false;
  bool apply_font = false;
  bool apply_fill = false;
  bool apply_border = false;
  bool apply_alignment = false;
  bool apply_protection = false;
  bool quote_prefix = false;  // the text was typed with a leading apostrophe

  bool operator==(const CellFormat&) const = default;
};

// A named cell style: its name and the position of its cell-style format.
struct CellStyleName {
  std::string name;
  std::int32_t xf_id = 0;

  bool operator==(const CellStyleName&) const = default;
};

// A differential format (conditional formats). Carried, never read.
struct DifferentialFormat {
  std::optional<Font> font;
  std::optional<Color> fill;
  std::optional<Border> border;
  std::optional<NumberFormatEntry> num_fmt;
  std::optional<Alignment> alignment;

  bool operator==(const DifferentialFormat&) const = default;
};

struct Styles {
  std::vector<NumberFormatEntry> num_fmts;
  std::vector<Font> fonts;
  std::vector<Color> fills;
  std::vector<Border> borders;
  std::vector<CellStyleFormat> cell_style_xfs;
  std::vector<CellFormat> cell_xfs;
  std::vector<CellStyleName> cell_styles;
  std::vector<DifferentialFormat> dxfs;

  // The tables of a new workbook: no custom number format, the font "Inter" 12, two empty
  // fills, one empty border, one cell-style format, the default cell format at index 0 and the
  // named style "normal".
  static Styles new_default();

  // The resolved style of a cell format, or "Invalid index provided". Tables the engine did not
  // build consistently (an id past the end of its list) stop the engine call.
  Result<Style> get_style(std::int32_t index) const;

  // The index of a cell format that resolves to this style: the first reusable existing one,
  // else a new entry, appending only the font, fill, border and number format it lacks.
  std::int32_t get_or_create_style_index(const Style& style);

  // Derivations of an existing index used by typed input; each fails like get_style.
  Result<bool> quote_prefix(std::int32_t index) const;
  Result<std::int32_t> with_quote_prefix(std::int32_t index, bool quote_prefix);
  Result<std::int32_t> with_number_format(std::int32_t index, std::string code);

  bool operator==(const Styles&) const = default;
};

}  // namespace vantrel
