#pragma once
// Rich-text runs: carrying runs over to an edited text, the attributes a run shows, a shown
// style pushed into the runs, the style at a position of the text, the run update that follows
// a whole-cell style command, and the restyling of selected characters. Pure functions of
// values; every style they make is interned.
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/Cell.h"
#include "model/CellStyle.h"

namespace tarnell {

// The seven attributes a run shows, by key.
inline constexpr const char* kRunStyleKeys[] = {"bold", "italic", "foreground", "underline",
                                               "strike", "fontName", "fontSize"};

// The edit script is used while old and new text hold this many characters or fewer together;
// beyond it the common prefix and suffix are matched.
inline constexpr std::size_t kRunEditScriptLimit = 12'000;

// The runs carried over to the text: unchanged characters keep their style, an inserted one
// takes the style of the character before it (or, at the start, of the first that survived).
// Absent for the empty text; otherwise at least one run, none empty, no equal neighbours.
// Characters are grapheme clusters compared under canonical equivalence.
std::optional<std::vector<RichRun>> remapTextRuns(const std::vector<RichRun>& runs, std::string_view text);

// The run style keys whose attributes differ.
std::set<std::string> changedRunStyleKeys(const CellStyle& a, const CellStyle& b);

// The cell as shown with `style` in place of its own: the runs take every forced key and every
// attribute in which the style differs from the cell's own.
Cell cellWithDisplayStyle(const Cell& cell, const CellStyle& style, const std::set<std::string>& forcedKeys);

// The style of the character at a UTF-16 position: the first run that ends after it, else the
// last run, else the base style.
CellStyle styleAtSelectedText(std::size_t location, const std::optional<std::vector<RichRun>>& runs,
                              const CellStyle& base);

// A run after its cell's style went from `oldStyle` to `newStyle`: each character attribute
// (font family, size, bold, italic, underline, text colour) takes the cell's new value when
// forced, when the cell's value changed, or when the action is that attribute's own command;
// otherwise the run keeps its own.
RichRun followCellStyleInRun(const RichRun& run, bool force, const CellStyle& oldStyle, const CellStyle& newStyle,
                             std::string_view actionName);

// The runs of `text` with the change applied to every character that the UTF-16 range
// [location, location + length) touches (widened to whole characters). Runs that do not
// spell the text are replaced by one run in the base style; a range beyond the text leaves
// the starting runs unchanged.
using RunStyleChange = std::function<void(CellStyle&)>;
std::vector<RichRun> applyStyleChangeToTextRuns(std::string_view text, const std::optional<std::vector<RichRun>>& runs,
                                                const CellStyle& base, std::size_t location, std::size_t length,
                                                const RunStyleChange& change);

// The six per-run transforms of the character commands.
std::vector<RichRun> applyBoldToTextRuns(std::string_view text, const std::optional<std::vector<RichRun>>& runs,
                                         const CellStyle& base, std::size_t location, std::size_t length, bool value);
std::vector<RichRun> applyItalicToTextRuns(std::string_view text, const std::optional<std::vector<RichRun>>& runs,
                                           const CellStyle& base, std::size_t location, std::size_t length, bool value);
std::vector<RichRun> applyUnderlineToTextRuns(std::string_view text, const std::optional<std::vector<RichRun>>& runs,
                                              const CellStyle& base, std::size_t location, std::size_t length,
                                              bool value);
std::vector<RichRun> applyFontSizeToTextRuns(std::string_view text, const std::optional<std::vector<RichRun>>& runs,
                                             const CellStyle& base, std::size_t location, std::size_t length,
                                             double value);
std::vector<RichRun> applyFontNameToTextRuns(std::string_view text, const std::optional<std::vector<RichRun>>& runs,
                                             const CellStyle& base, std::size_t location, std::size_t length,
                                             const std::string& value);
std::vector<RichRun> applyTextColorToTextRuns(std::string_view text, const std::optional<std::vector<RichRun>>& runs,
                                              const CellStyle& base, std::size_t location, std::size_t length,
                                              const std::string& value);

// UTF-16 length of UTF-8 text.
std::size_t utf16UnitCount(std::string_view text);

}  // namespace tarnell
