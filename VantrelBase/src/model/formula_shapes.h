#pragma once
// Formulas typed down a column differ only in where their relative references point: "=A2*B2"
// in C2 and "=A3*B3" in C3 parse to one tree, since a tree keeps a relative reference as its
// offset from the formula's cell. While a caller stores many cells (the model built for one
// calculation), the first parse of each such shape is kept under a key read from the text
// without parsing it, and the later cells of that shape take the kept tree and its registered
// index instead of parsing again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantrel {

struct FormulaNode;
struct Locale;
struct Language;
class Parser;

// The shape key of a formula body (the text after "=") typed into (row, column): the text with
// every A1 cell reference and range written as the values the parser gives it (the offset from
// the cell for a relative row or column, the number itself for an absolute one), so that two
// bodies with the same key parse to the same tree in their cells. False when the body holds
// anything outside what the key stands for exactly (plain references and ranges whose corners
// agree in which parts are absolute, numbers, strings, names, calls and operators, in ASCII
// outside strings): such a body is parsed as it comes. Meant for a parser in A1 mode that reads
// "." as the decimal point and "," between arguments.
// Where a key takes a reference's row from: the row number's digits in the body (`length`
// bytes from `at`), the row they give and whether it is absolute.
struct ShapeRowDigits {
  std::size_t at = 0;
  std::size_t length = 0;
  std::int32_t row = 0;
  bool absolute = false;
};

// When `rows` is given, it receives the row digits of every reference the key holds, in order.
bool formula_shape_key(std::string_view body, std::int32_t row, std::int32_t column, std::string& key,
                       std::vector<ShapeRowDigits>* rows = nullptr);

// True when the tree holds a parse failure anywhere. A failure's message tells positions in
// the text, which differ between texts of one shape, so such a tree is never shared.
bool contains_parse_error(const FormulaNode& tree);

// True when the tree's result shape (one value, an array, a range or a spill) can differ
// between the cells it is typed into: only a range whose corners differ in which parts are
// absolute spans a size that depends on the cell.
bool shape_depends_on_cell(const FormulaNode& tree);

// A shape met before on a sheet: its tree, the same object the sheet's parsed formulas hold at
// the index, and that index; and, when the tree's result shape is the same in every cell,
// whether it is one value (`scalar`, valid while `scalar_known`).
struct FormulaShape {
  std::shared_ptr<const FormulaNode> tree;
  std::uint32_t formula_index = 0;
  bool scalar_known = false;
  bool scalar = false;
};

class FormulaShapeCache {
 public:
  // More shapes than this on one sheet are parsed as they come: a sheet whose formulas share
  // no shapes should not pay for a table that never finds one.
  static constexpr std::size_t kMaxShapesPerSheet = 1u << 16;

  // Keys are read for this parser as it is now (mode, locale, language).
  explicit FormulaShapeCache(const Parser& parser);

  // Whether keys stand for what this parser reads: it is in A1 mode with the locale and
  // language it had when the cache was made, and they are ones the key reading understands.
  bool usable(const Parser& parser) const;
  // Forgets every shape and takes the parser as it is now; the model calls this whenever it
  // makes its parser again (other sheet names, names or tables read differently).
  void reset(const Parser& parser);

  const FormulaShape* find(std::uint32_t sheet, const std::string& key) const;
  void remember(std::uint32_t sheet, const std::string& key, FormulaShape shape);

  // Reads the key of a body typed into (row, column) into the key buffer, as formula_shape_key
  // does. A formula filled down a column differs from the one last read in that column only in
  // its references' row numbers, each moved by the rows between them (an absolute one not at
  // all): its key is then that formula's, taken without reading the body again.
  bool read_key(std::string_view body, std::int32_t row, std::int32_t column);

  // The buffer keys are read into, kept between cells so that reading one allocates nothing.
  std::string& key_buffer() { return key_; }

 private:
  // Columns beyond this one read every key in full.
  static constexpr std::int32_t kColumnsFollowed = 1024;
  // The formula last keyed in a column, with where its key takes rows from.
  struct LastKeyed {
    bool valid = false;
    std::string body;
    std::int32_t row = 0;
    std::vector<ShapeRowDigits> rows;
    std::string key;
  };
  static bool follows(LastKeyed& last, std::string_view body, std::int32_t row);
  const Locale* locale_ = nullptr;
  const Language* language_ = nullptr;
  bool readable_ = false;  // the locale and language read as the key reading expects
  std::vector<std::unordered_map<std::string, FormulaShape>> by_sheet_;
  std::string key_;
  std::vector<LastKeyed> last_keyed_;  // by column
};

}  // namespace vantrel
