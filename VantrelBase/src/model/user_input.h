#pragma once
// Types of typed cell input: the static shape of a formula's result, the number format a
// typed value or a formula implies, a sheet's parsed formulas, and the lookup that lets equal
// texts share one entry of the workbook's shared texts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel {

struct FormulaNode;

// What a formula tree gives before it is evaluated: one value, an array of a size known from
// the text, a range (its size as the differences of its corners), or something whose size is
// known only when evaluated.
struct NodeShape {
  struct Scalar {
    bool operator==(const Scalar&) const = default;
  };
  struct Array {
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    bool operator==(const Array&) const = default;
  };
  // rows - 1 and columns - 1 of the rectangle.
  struct Range {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    bool operator==(const Range&) const = default;
  };
  struct Dynamic {
    bool operator==(const Dynamic&) const = default;
  };

  // Scalar, Array, Range, Dynamic, in this order.
  std::variant<Scalar, Array, Range, Dynamic> data;

  static NodeShape scalar() { return {Scalar{}}; }
  static NodeShape array(std::uint32_t rows, std::uint32_t columns) { return {Array{rows, columns}}; }
  static NodeShape range(std::int32_t rows, std::int32_t columns) { return {Range{rows, columns}}; }
  static NodeShape dynamic() { return {Dynamic{}}; }

  bool is_scalar() const { return std::holds_alternative<Scalar>(data); }
  bool is_dynamic() const { return std::holds_alternative<Dynamic>(data); }
  bool operator==(const NodeShape&) const = default;
};

// The number format implied by a typed value or by what a formula computes.
struct InferredFormat {
  struct Number {
    std::string code;
    std::uint32_t decimals = 0;
    bool grouping = false;
    bool operator==(const Number&) const = default;
  };
  struct Currency {
    std::string code;
    std::string symbol;
    std::uint32_t decimals = 0;
    bool grouping = false;
    bool operator==(const Currency&) const = default;
  };
  struct Percentage {
    std::string code;
    std::uint32_t decimals = 0;
    bool grouping = false;
    bool operator==(const Percentage&) const = default;
  };
  struct Date {
    std::string code;
    bool operator==(const Date&) const = default;
  };

  // Number, Currency, Percentage, Date, in this order.
  std::variant<Number, Currency, Percentage, Date> data;

  const std::string& code() const;
  // The rank used to choose between two formats: the decimals, 0 for a date.
  std::uint32_t format_decimals() const;

  template <typename T> bool is() const { return std::holds_alternative<T>(data); }
  template <typename T> const T& as() const { return std::get<T>(data); }
  bool operator==(const InferredFormat&) const = default;
};

// One formula of a sheet: its tree, shared so that evaluation can hold it while the cell that
// owns it changes, and the shape inferred from it.
struct ParsedFormula {
  std::shared_ptr<const FormulaNode> tree;
  NodeShape shape;
};

// A sheet's formula registry: the canonical text of each formula to its index. `covered` counts
// the sheet's formula texts it has taken in, so that texts appended by others are caught up
// with and a shrunken list is noticed.
struct FormulaRegistry {
  std::unordered_map<std::string, std::uint32_t> indices;
  std::size_t covered = 0;
  // Hash of a tree -> the entry of `indices` whose formula's parsed tree is exactly that tree
  // (formula_identity.h), so that a tree met before is found without printing it. Entries of
  // an unordered map stay where they are until erased, and both maps are cleared together.
  std::unordered_multimap<std::size_t, const std::pair<const std::string, std::uint32_t>*> by_tree;
};

// Finds a text among the workbook's shared texts without a linear search. It keeps positions
// by hash only, so no text is held twice, and it catches up with texts that others appended;
// every hit is checked against the list itself.
class SharedTextIndex {
 public:
  // The position of an equal text in `texts`, or nothing.
  std::optional<std::int32_t> find(const std::vector<std::string>& texts, std::string_view text);
  // Records that `texts` now ends with a new text.
  void appended(const std::vector<std::string>& texts);

 private:
  void catch_up(const std::vector<std::string>& texts);
  std::unordered_multimap<std::size_t, std::int32_t> positions_;
  std::size_t covered_ = 0;
};

// The target of a hyperlink that typing this text creates: web and mail addresses; nothing
// for any other text.
std::optional<std::string> hyperlink_target_for_text(std::string_view text);

}  // namespace vantrel
