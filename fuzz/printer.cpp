// Builds trees from the input bytes, including shapes the parser never makes (negative and
// non-finite numbers, coordinates outside the sheet, odd names), and prints them in every
// mode, locale and shift: the printer must never fail, and its text must be readable by the
// parser without harm.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "expressions/parser/displace.h"
#include "formula_fixture.h"

using namespace vantrel;

namespace {

// Turns the fuzz input into a stream of choices, each call taking the bytes it needs from the
// front. Past the end next() gives 0, so a short input still yields a finished tree. The bytes are
// not copied and must outlive the object.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool done() const { return pos_ >= size_; }
  // One byte picks the kind of coordinate and some kinds take a second: bytes 9 and 10 give 9 % 6
  // = 3 and so 16384 + 10 = 16394. The case at the int32 minimum only adds to it, so it cannot
  // overflow here.
  std::int32_t coordinate() {
    switch (next() % 6) {
      case 0: return 0;
      case 1: return -static_cast<std::int32_t>(next());
      case 2: return 100000;
      case 3: return 16384 + next();
      case 4: return std::numeric_limits<std::int32_t>::min() + next();
      default: return 1 + next();
    }
  }
  // A zero byte in the first case gives -0.0, and the 1e300 multiples stay finite, at most
  // 2.55e302. 0.1 times a byte gives values such as 0.30000000000000004, which need many digits to
  // print exactly.
  double number() {
    switch (next() % 7) {
      case 0: return -static_cast<double>(next());
      case 1: return std::numeric_limits<double>::infinity();
      case 2: return std::nan("");
      case 3: return 1e300 * next();
      case 4: return 5e-324;
      case 5: return 0.1 * next();
      default: return next();
    }
  }
  // Up to five raw bytes, so the text may be empty, hold a NUL or be invalid UTF-8.
  std::string text() {
    std::string s;
    const int n = next() % 6;
    for (int i = 0; i < n; ++i) s += static_cast<char>(next());
    return s;
  }
  std::optional<std::string> sheet() {
    switch (next() % 4) {
      case 0: return std::nullopt;
      case 1: return std::string("Sheet2");
      // The apostrophe has to be doubled in a quoted sheet name.
      case 2: return std::string("O'Neil");
      default: return text();
    }
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

FormulaNode build(Bytes& b, int depth) {
  // Choices 0 to 8 have no children, so at depth 0 or with the input used up the recursion ends.
  // With no bytes left the choice is 0, a Number, and number() then gives -0.0.
  const int choice = depth <= 0 || b.done() ? b.next() % 9 : b.next() % 25;
  auto child = [&] { return build(b, depth - 1); };
  auto list = [&] {
    NodeList out;
    const int n = b.next() % 4;
    for (int i = 0; i < n; ++i) out.push_back(child());
    return out;
  };
  switch (choice) {
    case 0: return node::Number{b.number()};
    case 1: return node::String{b.text()};
    case 2: return node::Boolean{(b.next() & 1) != 0};
    case 3: return node::Error{static_cast<ErrorKind>(b.next() % kErrorKindCount)};
    case 4: {
      const std::uint8_t flags = b.next();
      // The sheet index is drawn apart from the sheet name, so the two need not agree.
      return node::Reference{b.sheet(), static_cast<std::uint32_t>(b.next() % 5), b.coordinate(), b.coordinate(),
                             (flags & 1) != 0, (flags & 2) != 0};
    }
    case 5: {
      const std::uint8_t flags = b.next();
      // Each of the four low bits of flags sets one boolean: 5 sets the first and the third.
      return node::Range{b.sheet(), static_cast<std::uint32_t>(b.next() % 5), b.coordinate(), b.coordinate(),
                         b.coordinate(), b.coordinate(), (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0,
                         (flags & 8) != 0};
    }
    case 6: return node::Variable{b.text(), std::nullopt};
    case 7: return node::DefinedName{b.text(), "", node::DefinedNameQualifier{b.text(), 0}, 0u};
    case 8: return node::MissingSheetRange{b.sheet(), b.coordinate(), b.coordinate(), b.coordinate(), b.coordinate(),
                                           true, false, true, false};
    // Braced initializers are evaluated left to right, so the left operand takes its bytes before
    // the right one.
    case 9: return node::Sum{(b.next() & 1) ? SumOperator::Add : SumOperator::Minus, child(), child()};
    case 10: return node::Product{(b.next() & 1) ? ProductOperator::Times : ProductOperator::Divide, child(), child()};
    case 11: return node::Power{child(), child()};
    case 12: return node::Concatenate{child(), child()};
    case 13: return node::Compare{static_cast<CompareOperator>(b.next() % 6), child(), child()};
    case 14: return node::Unary{(b.next() & 1) ? UnaryOperator::Minus : UnaryOperator::Percent, child()};
    case 15: return node::RangeOperator{child(), child()};
    case 16: return node::ImplicitIntersection{child(), false};
    case 17: return node::SpillReference{child()};
    // One byte reaches 256 kinds at most; two combined this way span 0 to 2040 before the
    // remainder.
    case 18: return node::Function{static_cast<FunctionKind>((b.next() * 7 + b.next()) % kFunctionKindCount), list()};
    case 19: return node::UnknownFunction{b.text(), list(), std::nullopt};
    case 20: return node::LambdaDefinition{{LambdaParameter{b.text(), std::nullopt, (b.next() & 1) != 0}}, child()};
    case 21: return node::ExpressionCall{child(), list()};
    case 22: {
      ArrayRows rows(1 + b.next() % 3);
      const std::size_t columns = 1 + b.next() % 3;
      for (auto& row : rows)
        for (std::size_t c = 0; c < columns; ++c) row.push_back(ArrayElement::number(b.number()));
      // Rows and columns are both at least 1, so this element exists.
      rows.front().front() = ArrayElement::empty();
      return node::Array{std::move(rows)};
    }
    case 23: return node::Intersection{child(), child()};
    default: return node::EmptyArgument{};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  Bytes bytes(data, size);
  const FormulaNode tree = build(bytes, 40);
  static Parser parser = testing::make_parser();
  static const Locale comma = [] {
    Locale l = locale::default_locale();
    l.decimal_separator.assign(1, ',');
    return l;
  }();
  const FormulaCellContext here{"Sheet1", 5, 9};
  const ReferenceShift shifts[] = {ReferenceShift::none(), ReferenceShift::rows(0, 3, -4), ReferenceShift::rows(0, 2, 70000),
                                   ReferenceShift::columns(0, 1, -3), ReferenceShift::columns(0, 4, 16000)};
  for (const ReferenceShift& shift : shifts) {
    // Trees built here may have no valid text, so what the parser makes of it is dropped; the
    // calls only have to return.
    const std::string a1 = formula_to_text(tree, &here, shift, locale::default_locale(), language::default_language());
    (void)parser.parse(a1, here);
  }
  (void)formula_to_text(tree, &here, ReferenceShift::none(), comma, language::default_language());
  (void)formula_to_text_english(tree);
  const ShiftContext shift{ReferenceShift::rows(0, 2, -3), here.row, here.column, here.row + 1, here.column};
  if (auto moved = displace::shift_formula_node(tree, shift)) (void)formula_to_text_english_in_context(*moved, here);
  // Both edits below change the tree in place, and the second works on the result of the first.
  FormulaNode copy = tree;
  displace::rename_sheet_in_text(copy, 1, "Renamed");
  displace::delete_sheet_references(copy, 0);
  (void)formula_to_text_english(copy);
  return 0;
}
