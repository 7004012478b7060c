#include "calculation/FormulaReadIndex.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/OperationCancellation.h"
#include "calculation/CalculationRequest.h"
#include "calculation/FormulaTokenizer.h"

namespace tarnell {
namespace {

// The functions whose result may change without any cell they name changing (the volatile
// ones of the function table: NOW, RAND, INDIRECT, OFFSET, CELL, INFO ...), and GETPIVOTDATA,
// which reads the whole report its one reference points into.
const std::unordered_set<std::string>& readIndexUnboundedFunctions() {
  static const std::unordered_set<std::string> names = [] {
    std::unordered_set<std::string> found{"GETPIVOTDATA"};
#define TARNELL_FUNCTION(ENUM, number, name, prefix, family, min_args, max_args, arity, shape, volatility, format, \
                         body)                                                                                     \
  if (std::string_view(#volatility) == "volatile_") found.insert(name);
#include "common/function_table.def"
#undef TARNELL_FUNCTION
    return found;
  }();
  return names;
}

std::string readIndexUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::string readIndexLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// A token as the index reads it: the tokenizer's kinds, the text a view into the formula (or
// into the tokenizer's own tokens), a quoted word still with its doubled apostrophes.
struct ReadIndexToken {
  FormulaToken::Kind kind = FormulaToken::Kind::end;
  std::string_view text;
  double number = -1;  // a number token's value when it is a whole number, else -1
  bool quoted = false;

  bool isSymbol(std::string_view symbol) const { return kind == FormulaToken::Kind::symbol && text == symbol; }
};

bool readIndexLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool readIndexDigit(char c) { return c >= '0' && c <= '9'; }

enum class ReadIndexScan { done, failed, notAscii };

// The tokens of a formula read as the application's tokenizer reads them, for text that is
// ASCII outside its quotes (anything else goes to that tokenizer): white space dropped, texts
// and apostrophe-quoted words, bracketed runs as one symbol, numbers, words and symbols.
ReadIndexScan readIndexScan(std::string_view formula, std::vector<ReadIndexToken>& tokens) {
  tokens.clear();
  if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  const std::size_t n = formula.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = formula[i];
    if (static_cast<unsigned char>(c) >= 0x80) return ReadIndexScan::notAscii;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      bool closed = false;
      while (j < n) {
        if (formula[j] == c) {
          if (j + 1 < n && formula[j + 1] == c) {
            j += 2;
            continue;
          }
          closed = true;
          break;
        }
        ++j;
      }
      if (!closed) return ReadIndexScan::failed;
      ReadIndexToken token;
      token.kind = c == '"' ? FormulaToken::Kind::string : FormulaToken::Kind::word;
      token.text = formula.substr(i + 1, j - i - 1);
      token.quoted = true;
      tokens.push_back(token);
      i = j + 1;
      continue;
    }
    if (c == '[') {
      std::size_t j = i + 1;
      int depth = 1;
      while (j < n && depth > 0) {
        if (formula[j] == '\'') {
          j += 2;
          continue;
        }
        if (formula[j] == '[') ++depth;
        if (formula[j] == ']') --depth;
        ++j;
      }
      j = std::min(j, n);
      tokens.push_back({FormulaToken::Kind::symbol, formula.substr(i, j - i)});
      i = j;
      continue;
    }
    if (readIndexDigit(c) || (c == '.' && i + 1 < n && readIndexDigit(formula[i + 1]))) {
      std::size_t j = i;
      bool whole = true;
      double value = 0;
      while (j < n && (readIndexDigit(formula[j]) || formula[j] == '.')) {
        if (formula[j] == '.') whole = false;
        else if (value < 1e9) value = value * 10 + (formula[j] - '0');
        ++j;
      }
      if (j < n && (formula[j] == 'e' || formula[j] == 'E')) {
        whole = false;
        ++j;
        if (j < n && (formula[j] == '+' || formula[j] == '-')) ++j;
        while (j < n && readIndexDigit(formula[j])) ++j;
      }
      tokens.push_back({FormulaToken::Kind::number, formula.substr(i, j - i), whole ? value : -1});
      i = j;
      continue;
    }
    if (readIndexLetter(c) || c == '$' || c == '_' || c == '\\') {
      std::size_t j = i + 1;
      while (j < n) {
        const char w = formula[j];
        if (static_cast<unsigned char>(w) >= 0x80) return ReadIndexScan::notAscii;
        if (!readIndexLetter(w) && !readIndexDigit(w) && w != '$' && w != '_' && w != '.' && w != '\\') break;
        ++j;
      }
      tokens.push_back({FormulaToken::Kind::word, formula.substr(i, j - i)});
      i = j;
      continue;
    }
    if (i + 1 < n && ((c == '<' && (formula[i + 1] == '=' || formula[i + 1] == '>')) || (c == '>' && formula[i + 1] == '='))) {
      tokens.push_back({FormulaToken::Kind::symbol, formula.substr(i, 2)});
      i += 2;
      continue;
    }
    tokens.push_back({FormulaToken::Kind::symbol, formula.substr(i, 1)});
    ++i;
  }
  tokens.push_back({FormulaToken::Kind::end, {}});
  return ReadIndexScan::done;
}

// A quoted word's text with its doubled apostrophes made single.
std::string readIndexUnquoted(const ReadIndexToken& token) {
  if (!token.quoted) return std::string(token.text);
  std::string text;
  for (std::size_t i = 0; i < token.text.size(); ++i) {
    text += token.text[i];
    if (token.text[i] == '\'' && i + 1 < token.text.size() && token.text[i + 1] == '\'') ++i;
  }
  return text;
}

// One side of a reference as written: a cell ("$A$1"), a column ("$A") or a row ("$1", or a
// plain number).
struct ReadIndexPart {
  enum class Kind { cell, column, row } kind = Kind::cell;
  std::int64_t row = 0;  // 0-based
  std::int64_t col = 0;
  bool absolute = true;  // every "$" written
};

constexpr std::int64_t kReadIndexLastRow = 1'048'576;  // what a file may name; clipped to the sheet

std::optional<ReadIndexPart> readIndexPart(const ReadIndexToken& token) {
  ReadIndexPart part;
  if (token.kind == FormulaToken::Kind::number) {
    if (token.number < 1 || token.number > kReadIndexLastRow) return std::nullopt;
    part.kind = ReadIndexPart::Kind::row;
    part.row = static_cast<std::int64_t>(token.number) - 1;
    part.absolute = false;
    return part;
  }
  if (token.kind != FormulaToken::Kind::word || token.quoted) return std::nullopt;
  const std::string_view text = token.text;
  std::size_t at = 0;
  const bool columnDollar = at < text.size() && text[at] == '$';
  if (columnDollar) ++at;
  std::int64_t col = 0;
  std::size_t letters = 0;
  while (at < text.size() && ((text[at] >= 'A' && text[at] <= 'Z') || (text[at] >= 'a' && text[at] <= 'z'))) {
    const char c = static_cast<char>(text[at] & ~0x20);
    // A word of more than three letters is no column; counting on keeps a long name from overflowing.
    if (letters < 3) col = col * 26 + (c - 'A' + 1);
    ++letters;
    ++at;
  }
  if (letters > 3 || col > kMaxColumns) return std::nullopt;
  bool rowDollar = false;
  if (at < text.size() && text[at] == '$') {
    rowDollar = true;
    ++at;
  }
  std::int64_t row = 0;
  std::size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    row = row * 10 + (text[at] - '0');
    if (++digits > 7) return std::nullopt;
    ++at;
  }
  if (at != text.size()) return std::nullopt;
  if (letters > 0 && digits > 0) {
    if (row < 1 || row > kReadIndexLastRow) return std::nullopt;
    part.kind = ReadIndexPart::Kind::cell;
    part.row = row - 1;
    part.col = col - 1;
    part.absolute = columnDollar && rowDollar;
    return part;
  }
  if (letters > 0 && !rowDollar) {
    part.kind = ReadIndexPart::Kind::column;
    part.col = col - 1;
    part.absolute = columnDollar;
    return part;
  }
  if (letters == 0 && digits > 0 && columnDollar) {  // "$3": the "$" was read as the column's
    if (row < 1 || row > kReadIndexLastRow) return std::nullopt;
    part.kind = ReadIndexPart::Kind::row;
    part.row = row - 1;
    part.absolute = true;
    return part;
  }
  return std::nullopt;
}

bool readIndexSymbol(const std::vector<ReadIndexToken>& tokens, std::size_t at, std::string_view symbol) {
  return at < tokens.size() && tokens[at].isSymbol(symbol);
}

// The area between two corners in either order, cut to the sheet; none off the sheet.
std::optional<FormulaReadIndex::Area> readIndexClippedArea(std::int64_t top, std::int64_t left, std::int64_t bottom,
                                                           std::int64_t right) {
  if (top > bottom) std::swap(top, bottom);
  if (left > right) std::swap(left, right);
  if (top >= kMaxRows || left >= kMaxColumns) return std::nullopt;  // off the sheet: reads nothing there
  bottom = std::min(bottom, kMaxRows - 1);
  right = std::min(right, kMaxColumns - 1);
  return FormulaReadIndex::Area{static_cast<std::int32_t>(top), static_cast<std::int32_t>(left),
                                static_cast<std::int32_t>(bottom), static_cast<std::int32_t>(right)};
}

}  // namespace

const std::vector<FormulaReadIndex::Area>* FormulaReadIndex::areas(const std::string& sheetID) const {
  const auto found = areas_.find(sheetID);
  return found == areas_.end() ? nullptr : &found->second;
}

bool FormulaReadIndex::mayRead(const CellKey& key) const {
  if (everything_) return true;
  const auto found = areas_.find(key.sheet);
  if (found == areas_.end()) return false;
  const std::int64_t row = key.address.row;
  const std::int64_t col = key.address.col;
  const auto bounds = bounds_.find(key.sheet);
  if (bounds != bounds_.end()) {
    const Area& box = bounds->second;
    if (row < box.top || row > box.bottom || col < box.left || col > box.right) return false;
  }
  for (const Area& area : found->second) {
    if (row >= area.top && row <= area.bottom && col >= area.left && col <= area.right) return true;
  }
  return false;
}

void FormulaReadIndex::addArea(const std::string& sheetID, std::int64_t top, std::int64_t left, std::int64_t bottom,
                               std::int64_t right) {
  const std::optional<Area> clipped = readIndexClippedArea(top, left, bottom, right);
  if (!clipped) return;
  std::vector<Area>& list = areas_[sheetID];
  const Area area = *clipped;
  const auto [bounds, first] = bounds_.try_emplace(sheetID, area);
  if (!first) {
    Area& box = bounds->second;
    box.top = std::min(box.top, area.top);
    box.left = std::min(box.left, area.left);
    box.bottom = std::max(box.bottom, area.bottom);
    box.right = std::max(box.right, area.right);
  }
  // Formulas filled down a column read neighbouring areas one after another: the previous
  // area absorbs one that it touches in the same columns or rows.
  if (!list.empty()) {
    Area& last = list.back();
    if (last.left == area.left && last.right == area.right && area.top <= last.bottom + 1 &&
        area.bottom >= last.top - 1) {
      last.top = std::min(last.top, area.top);
      last.bottom = std::max(last.bottom, area.bottom);
      return;
    }
    if (last.top == area.top && last.bottom == area.bottom && area.left <= last.right + 1 &&
        area.right >= last.left - 1) {
      last.left = std::min(last.left, area.left);
      last.right = std::max(last.right, area.right);
      return;
    }
  }
  list.push_back(area);
}

void FormulaReadIndex::compact() {
  for (auto& [sheet, list] : areas_) {
    // Areas of one column span, top to bottom, each joined with the next it touches.
    std::sort(list.begin(), list.end(), [](const Area& a, const Area& b) {
      if (a.left != b.left) return a.left < b.left;
      if (a.right != b.right) return a.right < b.right;
      return a.top < b.top;
    });
    std::vector<Area> joined;
    for (const Area& area : list) {
      if (!joined.empty()) {
        Area& last = joined.back();
        if (last.left == area.left && last.right == area.right && area.top <= last.bottom + 1) {
          last.bottom = std::max(last.bottom, area.bottom);
          continue;
        }
      }
      joined.push_back(area);
    }
    joined.shrink_to_fit();
    list = std::move(joined);
  }
}

namespace {

// Functions whose answer depends on more than the values of the cells they name: whether a
// cell holds a formula, which formulas a range holds (nested subtotals are skipped), the sheets
// themselves. A formula calling one is calculated only with the whole workbook.
bool readIndexLooksPastValues(std::string_view upper) {
  return upper == "ISFORMULA" || upper == "FORMULATEXT" || upper == "SUBTOTAL" || upper == "AGGREGATE" ||
         upper == "SHEET" || upper == "SHEETS";
}

}  // namespace

FormulaReads scanFormulaReads(std::string_view formula, std::optional<std::size_t> sheetIndex,
                              const std::vector<std::string>& lowerSheetNames) {
  FormulaReads reads;
  thread_local std::vector<ReadIndexToken> tokens;
  Outcome<std::vector<FormulaToken>> tokenized = std::vector<FormulaToken>{};
  switch (readIndexScan(formula, tokens)) {
    case ReadIndexScan::done: break;
    case ReadIndexScan::failed: reads.unbounded = true; return reads;
    case ReadIndexScan::notAscii:
      // Letters and white space beyond ASCII: the application's own tokenizer decides.
      tokenized = tokenizeFormula(formula);
      if (!tokenized) {
        reads.unbounded = true;
        return reads;
      }
      tokens.clear();
      for (const FormulaToken& token : *tokenized) {
        ReadIndexToken light{token.kind, token.text, -1};
        if (token.kind == FormulaToken::Kind::number && token.number == static_cast<double>(static_cast<std::int64_t>(token.number)))
          light.number = token.number;
        tokens.push_back(light);
      }
      break;
  }
  const bool inName = !sheetIndex;
  const auto findSheet = [&](const ReadIndexToken& token) -> std::optional<std::size_t> {
    const std::string wanted = readIndexLower(readIndexUnquoted(token));
    for (std::size_t i = 0; i < lowerSheetNames.size(); ++i)
      if (lowerSheetNames[i] == wanted) return i;
    return std::nullopt;
  };
  const auto addArea = [&](std::size_t sheet, std::int64_t top, std::int64_t left, std::int64_t bottom,
                           std::int64_t right) {
    if (const std::optional<FormulaReadIndex::Area> clipped = readIndexClippedArea(top, left, bottom, right))
      reads.areas.push_back({sheet, *clipped});
  };

  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const ReadIndexToken& token = tokens[i];
    if (token.isSymbol(":")) {
      // A range operator not between two plain references (an INDEX result, a name): its
      // area is known only when calculated.
      reads.unbounded = true;
      return reads;
    }
    // Bracketed runs (structured and external references) read what only tables and links know.
    if (token.kind == FormulaToken::Kind::symbol && !token.text.empty() && token.text.front() == '[')
      reads.plain = false;
    const bool word = token.kind == FormulaToken::Kind::word;
    if (!word && token.kind != FormulaToken::Kind::number) continue;
    if (word && readIndexSymbol(tokens, i + 1, "(")) {
      const std::string upper = readIndexUpper(token.text);
      const std::size_t dot = upper.rfind('.');
      const std::string bare = dot == std::string::npos ? upper : upper.substr(dot + 1);
      if (readIndexUnboundedFunctions().count(bare) != 0) {
        reads.unbounded = true;
        return reads;
      }
      if (readIndexLooksPastValues(bare)) reads.plain = false;
      if (bare == "SHEET" || bare == "SHEETS") reads.sheetList = true;
      continue;
    }
    // The sheets the reference reads: a prefix "Sheet!" or "First:Last!", else the formula's.
    std::vector<std::size_t> sheets;
    std::size_t at = i;
    bool qualified = false;
    if (word && readIndexSymbol(tokens, i + 1, "!")) {
      const std::optional<std::size_t> index = findSheet(token);
      if (!index) {
        reads.unbounded = true;
        return reads;
      }
      sheets.push_back(*index);
      at = i + 2;
      qualified = true;
    } else if (word && readIndexSymbol(tokens, i + 1, ":") && i + 2 < tokens.size() &&
               tokens[i + 2].kind == FormulaToken::Kind::word && readIndexSymbol(tokens, i + 3, "!")) {
      const std::optional<std::size_t> first = findSheet(token);
      const std::optional<std::size_t> last = findSheet(tokens[i + 2]);
      if (!first || !last) {
        reads.unbounded = true;
        return reads;
      }
      for (std::size_t s = std::min(*first, *last); s <= std::max(*first, *last); ++s) sheets.push_back(s);
      at = i + 4;
      qualified = true;
    }
    if (at >= tokens.size()) break;
    const std::optional<ReadIndexPart> first = readIndexPart(tokens[at]);
    if (!first) {
      // A sheet-scoped name ("Sheet1!Total") or a word that is no reference: names are read
      // whole, and any other word reads no cell. Only TRUE and FALSE leave a formula plain.
      if (tokens[at].kind == FormulaToken::Kind::word) {
        const std::string upper = readIndexUpper(tokens[at].text);
        if (qualified || tokens[at].quoted || (upper != "TRUE" && upper != "FALSE")) reads.plain = false;
      }
      i = at;
      continue;
    }
    ReadIndexPart last = *first;
    std::size_t end = at;
    if (readIndexSymbol(tokens, at + 1, ":")) {
      const std::optional<ReadIndexPart> second = at + 2 < tokens.size() ? readIndexPart(tokens[at + 2]) : std::nullopt;
      if (!second || second->kind != first->kind) {
        reads.unbounded = true;
        return reads;
      }
      last = *second;
      end = at + 2;
    } else if (first->kind != ReadIndexPart::Kind::cell) {
      // A bare column or row word is a name, not a reference; a bare number is a number.
      if (tokens[at].kind == FormulaToken::Kind::word || qualified) reads.plain = false;
      i = at;
      continue;
    }
    if (inName && (!qualified || !first->absolute || !last.absolute)) {
      // A name's relative reference moves with the cell that uses it.
      reads.unbounded = true;
      return reads;
    }
    if (!qualified) sheets.push_back(*sheetIndex);
    std::int64_t top = first->row, left = first->col, bottom = last.row, right = last.col;
    if (first->kind == ReadIndexPart::Kind::column) {
      top = 0;
      bottom = kMaxRows - 1;
    } else if (first->kind == ReadIndexPart::Kind::row) {
      left = 0;
      right = kMaxColumns - 1;
    }
    if (readIndexSymbol(tokens, end + 1, "#")) {
      // A spill reference reads the anchor's array, whose size only the calculation knows.
      bottom = kMaxRows - 1;
      right = kMaxColumns - 1;
      reads.plain = false;
      ++end;
    }
    for (std::size_t sheet : sheets) addArea(sheet, top, left, bottom, right);
    i = end;
  }
  return reads;
}

void FormulaReadIndex::addFormula(std::string_view formula, const std::string& sheetID) {
  if (everything_) return;
  std::optional<std::size_t> sheetIndex;
  for (std::size_t i = 0; i < sheetNames_.size() && !sheetID.empty(); ++i)
    if (sheetNames_[i].second == sheetID) sheetIndex = i;
  if (!sheetID.empty() && !sheetIndex) {
    // A sheet the index does not know: its unqualified references cannot be placed.
    everything_ = true;
    return;
  }
  const FormulaReads reads = scanFormulaReads(formula, sheetIndex, lowerSheetNames_);
  if (reads.unbounded) {
    everything_ = true;
    return;
  }
  if (reads.sheetList) sheetList_ = true;
  for (const auto& [sheet, area] : reads.areas)
    addArea(sheetNames_[sheet].second, area.top, area.left, area.bottom, area.right);
}

std::size_t estimateRequestBytes(const Workbook& book) {
  const std::vector<const Sheet*> sheets = calculationSheets(book);
  // A generous bound of what the request writes: every formula may grow on its way (table
  // names, implicit intersections), everything else goes as it stands.
  std::size_t bytes = 1024;
  std::size_t longestTableName = 0;
  const std::vector<CalculationTable> tables = calculationTables(sheets);
  for (const CalculationTable& table : tables) longestTableName = std::max(longestTableName, table.name.size());
  for (const Sheet* sheet : sheets) {
    bytes += 64 + sheet->name.size();
    for (const auto& [address, cell] : sheet->cells) {
      if (cell.input.empty()) continue;
      if (cell.input.front() == '=') {
        // Parameter names gain their file prefix, references an "@", structured references
        // their table's name.
        const std::size_t brackets = static_cast<std::size_t>(std::count(cell.input.begin(), cell.input.end(), '['));
        bytes += 32 + 8 * cell.input.size() + brackets * (longestTableName + 8);
      } else {
        bytes += 32 + cell.input.size();
      }
    }
    if (sheet->merges) bytes += 16 * sheet->merges->size();
    bytes += 4 * calculationHiddenRows(*sheet).size();
  }
  for (const DefinedName* name : calculationNames(book, sheets))
    bytes += 64 + 4 * (name->name.size() + name->formula.size() + name->comment.value_or("").size());
  for (const CalculationTable& table : tables) {
    bytes += 256 + 4 * (table.name.size() + table.sheet.size() + table.reference.size());
    for (const std::string& column : table.columns) bytes += 16 + 8 * column.size();
  }
  return bytes;
}

FormulaReadIndex FormulaReadIndex::build(const Workbook& book, std::atomic<std::size_t>* cellsRead) {
  // Often enough that a stopped build ends within a millisecond or so.
  constexpr std::size_t kReadIndexReportEvery = 4096;
  std::size_t read = 0;
  FormulaReadIndex index;
  const std::vector<const Sheet*> sheets = calculationSheets(book);
  index.sheetNames_.reserve(sheets.size());
  for (const Sheet* sheet : sheets) {
    index.sheetNames_.emplace_back(readIndexLower(sheet->name), sheet->id);
    index.lowerSheetNames_.push_back(readIndexLower(sheet->name));
  }
  for (const Sheet* sheet : sheets) {
    for (const auto& [address, cell] : sheet->cells) {
      if (!cell.input.empty() && cell.input.front() == '=') index.addFormula(cell.input, sheet->id);
      if (cellsRead != nullptr && ++read % kReadIndexReportEvery == 0) {
        cellsRead->store(read, std::memory_order_relaxed);
        checkCancellation();
      }
    }
    for (const TableArea& table : sheetTableAreas(*sheet))
      index.addArea(sheet->id, table.first.row, table.first.col, table.last.row, table.last.col);
  }
  for (const DefinedName* name : calculationNames(book, sheets)) index.addFormula(name->formula, std::string());
  if (cellsRead != nullptr) checkCancellation();
  index.requestBytesBound_ = estimateRequestBytes(book);
  if (cellsRead != nullptr) checkCancellation();
  index.compact();
  return index;
}

std::vector<std::string> lowerCalculationSheetNames(const std::vector<const Sheet*>& sheets) {
  std::vector<std::string> names;
  names.reserve(sheets.size());
  for (const Sheet* sheet : sheets) names.push_back(readIndexLower(sheet->name));
  return names;
}

}  // namespace tarnell
