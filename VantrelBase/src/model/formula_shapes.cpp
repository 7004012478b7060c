#include "model/formula_shapes.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "expressions/formula_node.h"
#include "expressions/lexer/ranges.h"  // kMaxRows, kMaxColumns
#include "expressions/parser/parser.h"
#include "language/language.h"
#include "locale/locale.h"

namespace vantrel {

namespace {

// Key bytes that never occur outside a string in a body the key reading accepts: each starts
// the fixed-length record of a reference or a range.
constexpr char kShapeReferenceMark = '\x01';
constexpr char kShapeRangeMark = '\x02';

bool shape_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool shape_digit(char c) { return c >= '0' && c <= '9'; }
// What the lexer's identifier reading takes after the first letter, in ASCII.
bool shape_word_byte(char c) { return shape_letter(c) || shape_digit(c) || c == '.' || c == '_'; }
// The white space the lexer skips between tokens, in ASCII.
bool shape_space(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The key as it is read, written through a pointer into room made for the longest key the body
// can give: a body byte gives at most five key bytes (a cell name of two bytes gives a record of
// ten, a range of five bytes one of eighteen), so no write checks for room. Reading a key is
// done for every formula of a large workbook. The text ends as what was written, also when the
// reading stops part way.
class ShapeKeyWriter {
 public:
  ShapeKeyWriter(std::string& key, std::size_t body_bytes) : key_(key) {
    key_.resize(body_bytes * 5);
    at_ = key_.data();
  }
  ~ShapeKeyWriter() { key_.resize(static_cast<std::size_t>(at_ - key_.data())); }
  ShapeKeyWriter(const ShapeKeyWriter&) = delete;
  ShapeKeyWriter& operator=(const ShapeKeyWriter&) = delete;
  void put(char c) { *at_++ = c; }
  void put(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(at_, bytes.data(), bytes.size());
    at_ += bytes.size();
  }
  void put_value(std::int32_t value) {
    std::memcpy(at_, &value, sizeof value);
    at_ += sizeof value;
  }

 private:
  std::string& key_;
  char* at_ = nullptr;
};

// One corner as the parser places it in the cell: an absolute part as written, a relative one
// as its offset.
void append_shape_corner(ShapeKeyWriter& key, const ParsedReference& r, std::int32_t row, std::int32_t column) {
  key.put_value(r.absolute_row ? r.row : r.row - row);
  key.put_value(r.absolute_column ? r.column : r.column - column);
}

char shape_flags(const ParsedReference& r) {
  return static_cast<char>('0' + (r.absolute_row ? 1 : 0) + (r.absolute_column ? 2 : 0));
}

// A cell name "[$]letters[$]digits" read as parse_reference_a1 reads it (one to three letters
// in either case up to the last column, a row from 1 to the last): that function is the
// lexer's test of a word, and this one, run on every word of every formula, must agree with it.
std::optional<ParsedReference> shape_cell_name(std::string_view text) {
  ParsedReference r;
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && text[i] == '$') {
    r.absolute_column = true;
    ++i;
  }
  const std::size_t letters = i;
  std::int32_t column = 0;
  while (i < n && shape_letter(text[i])) {
    if (i - letters == 3) return std::nullopt;
    const char upper = text[i] >= 'a' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    column = column * 26 + (upper - 'A' + 1);
    ++i;
  }
  if (i == letters || column > kMaxColumns) return std::nullopt;
  if (i < n && text[i] == '$') {
    r.absolute_row = true;
    ++i;
  }
  const std::size_t digits = i;
  std::int64_t row = 0;
  while (i < n && shape_digit(text[i])) {
    row = row * 10 + (text[i] - '0');
    if (row > kMaxRows) return std::nullopt;
    ++i;
  }
  if (i == digits || i != n || row < 1) return std::nullopt;
  r.row = static_cast<std::int32_t>(row);
  r.column = column;
  return r;
}

// "[$]letters[$]digits" from `at`, as the lexer reads a reference that starts with "$" or has
// one after its letters; nothing (and `at` unchanged) when it is not a cell on the grid.
std::optional<ParsedReference> read_shape_reference(std::string_view body, std::size_t& at) {
  std::size_t p = at;
  if (p < body.size() && body[p] == '$') ++p;
  while (p < body.size() && shape_letter(body[p])) ++p;
  if (p < body.size() && body[p] == '$') ++p;
  while (p < body.size() && shape_digit(body[p])) ++p;
  std::optional<ParsedReference> r = shape_cell_name(std::string_view(body.data() + at, p - at));
  if (r) at = p;
  return r;
}

}  // namespace

bool formula_shape_key(std::string_view body, std::int32_t row, std::int32_t column, std::string& key_text,
                       std::vector<ShapeRowDigits>* rows) {
  const std::size_t n = body.size();
  ShapeKeyWriter key(key_text, n);
  if (rows) rows->clear();
  // The row digits of a corner read up to `end`: the digits just before it.
  const auto note_row = [&](std::size_t end, const ParsedReference& r) {
    if (!rows) return;
    std::size_t start = end;
    while (start > 0 && shape_digit(body[start - 1])) --start;
    rows->push_back({start, end - start, r.row, r.absolute_row});
  };
  // The part of the body from `start`, `length` bytes long (both within the body).
  const auto part = [&](std::size_t start, std::size_t length) { return std::string_view(body.data() + start, length); };
  // A reference or range read from `start` by the lexer's range reading (its first cell read
  // already when `known` is given, ending at `known_end`); false when that reading would fail or
  // the parser would place the corners by comparing where they lie.
  auto reference_at = [&](std::size_t start, std::size_t& next, const std::optional<ParsedReference>& known = {},
                          std::size_t known_end = 0) {
    std::size_t p = start;
    const std::optional<ParsedReference> left = known ? known : read_shape_reference(body, p);
    if (!left) return false;
    if (known) p = known_end;
    note_row(p, *left);
    if (p < n && body[p] == ':') {
      ++p;
      const std::optional<ParsedReference> right = read_shape_reference(body, p);
      if (!right || right->absolute_row != left->absolute_row || right->absolute_column != left->absolute_column)
        return false;
      note_row(p, *right);
      key.put(kShapeRangeMark);
      key.put(shape_flags(*left));
      append_shape_corner(key, *left, row, column);
      append_shape_corner(key, *right, row, column);
    } else {
      key.put(kShapeReferenceMark);
      key.put(shape_flags(*left));
      append_shape_corner(key, *left, row, column);
    }
    // Whatever runs on from a reference without a break (a name, another "$") is left to the
    // parser.
    if (p < n && (shape_word_byte(body[p]) || body[p] == '$' || body[p] == '(')) return false;
    next = p;
    return true;
  };

  std::size_t i = 0;
  while (i < n) {
    const char c = body[i];
    if (shape_space(c)) {
      key.put(c);
      ++i;
      continue;
    }
    switch (c) {
      case '"': {
        // A string, quotes doubled inside; its content is only ever a value.
        const std::size_t start = i++;
        for (;;) {
          if (i >= n) return false;
          if (body[i++] != '"') continue;
          if (i < n && body[i] == '"') {
            ++i;
            continue;
          }
          break;
        }
        key.put(part(start, i - start));
        continue;
      }
      case '(': case ')': case ',': case '+': case '-': case '*': case '/': case '^': case '&': case '=': case '<':
      case '>': case '%':
        key.put(c);
        ++i;
        continue;
      case '$':
        if (!reference_at(i, i)) return false;
        continue;
      default:
        break;
    }
    if (shape_digit(c) || c == '.') {
      // A number as the lexer reads one: digits, a decimal part, an exponent.
      const std::size_t start = i++;
      while (i < n && shape_digit(body[i])) ++i;
      if (i < n && body[i] == '.') {
        ++i;
        while (i < n && shape_digit(body[i])) ++i;
      }
      if (i + 1 < n && (body[i] == 'e' || body[i] == 'E') &&
          (body[i + 1] == '+' || body[i + 1] == '-' || shape_digit(body[i + 1]))) {
        i += 2;
        while (i < n && shape_digit(body[i])) ++i;
      }
      key.put(part(start, i - start));
      continue;
    }
    if (shape_letter(c) || c == '_') {
      const std::size_t start = i;
      std::size_t end = i;
      while (end < n && shape_word_byte(body[end])) ++end;
      const char next = end < n ? body[end] : '\0';
      // Beyond ASCII the identifier would run on; "!" names a sheet, "[" a table, ":" a range of
      // whole columns or a range the lexer reads another way.
      if (static_cast<unsigned char>(next) >= 0x80 || next == '!' || next == '[') return false;
      if (next == '$') {
        if (!reference_at(start, i)) return false;
        continue;
      }
      const std::string_view word = part(start, end - start);
      if (next != '(') {
        if (const std::optional<ParsedReference> cell = shape_cell_name(word)) {
          if (!reference_at(start, i, cell, end)) return false;
          continue;
        }
        if (next == ':') return false;
      }
      // A function's or a name's word: the same in every cell.
      key.put(word);
      i = end;
      continue;
    }
    // "!", "#", "'", "@", "[", "{", "\", ";", ":", a control character or a byte beyond ASCII:
    // sheets, errors, tables, arrays and the rest are left to the parser.
    return false;
  }
  return true;
}

bool shape_depends_on_cell(const FormulaNode& tree) {
  if (const auto* range = tree.get_if<node::Range>())
    if (range->absolute_row1 != range->absolute_row2 || range->absolute_column1 != range->absolute_column2) return true;
  bool found = false;
  for_each_child(tree, [&](const FormulaNode& child) {
    if (!found && shape_depends_on_cell(child)) found = true;
  });
  return found;
}

bool contains_parse_error(const FormulaNode& tree) {
  if (tree.is<node::ParseError>()) return true;
  bool found = false;
  for_each_child(tree, [&](const FormulaNode& child) {
    if (!found && contains_parse_error(child)) found = true;
  });
  return found;
}

FormulaShapeCache::FormulaShapeCache(const Parser& parser) { reset(parser); }

bool FormulaShapeCache::usable(const Parser& parser) const {
  return readable_ && parser.mode() == LexerMode::A1 && &parser.locale() == locale_ && &parser.language() == language_;
}

bool FormulaShapeCache::follows(LastKeyed& last, std::string_view body, std::int32_t row) {
  const std::string_view before = last.body;
  const std::int64_t moved = std::int64_t{row} - last.row;
  std::size_t from = 0;  // in the body before
  std::size_t to = 0;    // in this body
  for (ShapeRowDigits& digits : last.rows) {
    // The text up to the row digits, the same; then digits the lexer reads as the moved row.
    const std::size_t between = digits.at - from;
    if (body.size() - to < between || std::memcmp(before.data() + from, body.data() + to, between) != 0) return false;
    to += between;
    std::size_t end = to;
    std::int64_t value = 0;
    while (end < body.size() && shape_digit(body[end])) {
      value = value * 10 + (body[end] - '0');
      if (value > kMaxRows) return false;
      ++end;
    }
    const std::int64_t wanted = digits.absolute ? digits.row : digits.row + moved;
    if (end == to || value < 1 || value != wanted) return false;
    from = digits.at + digits.length;
    digits = {to, end - to, static_cast<std::int32_t>(value), digits.absolute};
    to = end;
  }
  if (before.size() - from != body.size() - to ||
      std::memcmp(before.data() + from, body.data() + to, body.size() - to) != 0)
    return false;
  last.body.assign(body);
  last.row = row;
  return true;
}

bool FormulaShapeCache::read_key(std::string_view body, std::int32_t row, std::int32_t column) {
  if (column < 0 || column >= kColumnsFollowed) return formula_shape_key(body, row, column, key_);
  if (last_keyed_.size() <= static_cast<std::size_t>(column)) last_keyed_.resize(static_cast<std::size_t>(column) + 1);
  LastKeyed& last = last_keyed_[static_cast<std::size_t>(column)];
  // A failed follow leaves the rows half moved: the full reading below replaces them.
  if (last.valid && follows(last, body, row)) {
    key_ = last.key;
    return true;
  }
  last.valid = formula_shape_key(body, row, column, key_, &last.rows);
  if (last.valid) {
    last.body.assign(body);
    last.row = row;
    last.key = key_;
  }
  return last.valid;
}

void FormulaShapeCache::reset(const Parser& parser) {
  by_sheet_.clear();
  last_keyed_.clear();
  locale_ = &parser.locale();
  language_ = &parser.language();
  // A boolean word is read before a reference: one with a digit could read as a cell.
  auto digit_free = [](const std::string& word) { return std::none_of(word.begin(), word.end(), shape_digit); };
  readable_ = parser.argument_separator() == TokenKind::Comma && digit_free(language_->true_word) &&
              digit_free(language_->false_word);
}

const FormulaShape* FormulaShapeCache::find(std::uint32_t sheet, const std::string& key) const {
  if (sheet >= by_sheet_.size()) return nullptr;
  const auto found = by_sheet_[sheet].find(key);
  return found == by_sheet_[sheet].end() ? nullptr : &found->second;
}

void FormulaShapeCache::remember(std::uint32_t sheet, const std::string& key, FormulaShape shape) {
  if (sheet >= by_sheet_.size()) by_sheet_.resize(sheet + 1);
  std::unordered_map<std::string, FormulaShape>& shapes = by_sheet_[sheet];
  if (shapes.size() >= kMaxShapesPerSheet) return;
  shapes.insert_or_assign(key, std::move(shape));
}

}  // namespace vantrel
