/*
 * Decides whether two formula trees are the same and computes a hash that agrees with that
 * decision. Both walks are recursive: same_formula_tree picks the same_node overload for the
 * node's kind, which calls back for the children, and hash_into does likewise through hash_box.
 * The hash may leave out fields the comparison looks at, but must never mix in something the
 * comparison ignores, or two trees that are the same could hash differently.
 */
#include "model/formula_identity.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>

#include "expressions/formula_node.h"

namespace vantrel {
namespace {

// Compares the stored bits, not the values: 0.0 and -0.0 count as different, and a NaN equals a
// NaN with the same bits. hash_into mixes in the same bits, so the two agree.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Only a pair of numbers is compared by bits; a mixed pair or any other content goes to the
// element's own comparison.
bool same_element(const ArrayElement& a, const ArrayElement& b) {
  if (a.is_number() && b.is_number()) return same_bits(std::get<double>(a.data), std::get<double>(b.data));
  return a == b;
}

// Position matters: the same arguments in another order make a different list.
bool same_list(const NodeList& a, const NodeList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_formula_tree(a[i], b[i])) return false;
  return true;
}

// Takes both operands of the first node, then both of the second. Left is only matched with left,
// so A1+B1 and B1+A1 are different trees although they add up to the same.
bool same_pair(const NodeBox& l1, const NodeBox& r1, const NodeBox& l2, const NodeBox& r2) {
  return same_formula_tree(*l1, *l2) && same_formula_tree(*r1, *r2);
}

// Nodes with children or numbers compare them here; every other node holds only plain fields,
// which its own comparison covers.
bool same_node(const node::Number& a, const node::Number& b) { return same_bits(a.value, b.value); }
// Row lengths are checked one by one, so the shape counts as well as the contents: {1,2} is one
// row of two and differs from {1;2}, two rows of one.
bool same_node(const node::Array& a, const node::Array& b) {
  if (a.rows.size() != b.rows.size()) return false;
  for (std::size_t r = 0; r < a.rows.size(); ++r) {
    if (a.rows[r].size() != b.rows[r].size()) return false;
    for (std::size_t c = 0; c < a.rows[r].size(); ++c)
      if (!same_element(a.rows[r][c], b.rows[r][c])) return false;
  }
  return true;
}
bool same_node(const node::RangeOperator& a, const node::RangeOperator& b) { return same_pair(a.left, a.right, b.left, b.right); }
bool same_node(const node::Intersection& a, const node::Intersection& b) {
  return same_pair(a.left, a.right, b.left, b.right);
}
bool same_node(const node::Concatenate& a, const node::Concatenate& b) { return same_pair(a.left, a.right, b.left, b.right); }
bool same_node(const node::Power& a, const node::Power& b) { return same_pair(a.left, a.right, b.left, b.right); }
// The kind is tested before the operands, which spares the walk through both subtrees when the
// operators differ.
bool same_node(const node::Sum& a, const node::Sum& b) { return a.kind == b.kind && same_pair(a.left, a.right, b.left, b.right); }
bool same_node(const node::Product& a, const node::Product& b) {
  return a.kind == b.kind && same_pair(a.left, a.right, b.left, b.right);
}
bool same_node(const node::Compare& a, const node::Compare& b) {
  return a.kind == b.kind && same_pair(a.left, a.right, b.left, b.right);
}
bool same_node(const node::Function& a, const node::Function& b) { return a.kind == b.kind && same_list(a.args, b.args); }
bool same_node(const node::LambdaDefinition& a, const node::LambdaDefinition& b) {
  return a.parameters == b.parameters && same_formula_tree(*a.body, *b.body);
}
bool same_node(const node::ExpressionCall& a, const node::ExpressionCall& b) {
  return same_formula_tree(*a.callee, *b.callee) && same_list(a.args, b.args);
}
// The binding counts along with the name: the same name and arguments under another binding make a
// different tree.
bool same_node(const node::UnknownFunction& a, const node::UnknownFunction& b) {
  return a.name == b.name && a.binding == b.binding && same_list(a.args, b.args);
}
// The `automatic` flag separates two nodes here but is not part of the hash, so such a pair shares
// a hash value.
bool same_node(const node::ImplicitIntersection& a, const node::ImplicitIntersection& b) {
  return a.automatic == b.automatic && same_formula_tree(*a.child, *b.child);
}
bool same_node(const node::SpillReference& a, const node::SpillReference& b) { return same_formula_tree(*a.child, *b.child); }
bool same_node(const node::StructuredReference& a, const node::StructuredReference& b) {
  return a.table == b.table && a.brackets == b.brackets && same_formula_tree(*a.target, *b.target);
}
bool same_node(const node::Union& a, const node::Union& b) { return same_list(a.areas, b.areas); }
// Both the sheet names and their indexes must agree, besides the area.
bool same_node(const node::SheetSpan& a, const node::SheetSpan& b) {
  return a.first_sheet == b.first_sheet && a.last_sheet == b.last_sheet && a.first_index == b.first_index &&
         a.last_index == b.last_index && same_formula_tree(*a.area, *b.area);
}
bool same_node(const node::Unary& a, const node::Unary& b) { return a.kind == b.kind && same_formula_tree(*a.child, *b.child); }

// Lists the kinds that have their own same_node above. A kind listed here without an overload
// fails to compile instead of silently falling back to its built-in comparison, so add a new kind
// with children or numbers in both places.
template <typename T>
constexpr bool kHasChildrenOrNumbers =
    std::is_same_v<T, node::Number> || std::is_same_v<T, node::Array> || std::is_same_v<T, node::RangeOperator> ||
    std::is_same_v<T, node::Concatenate> || std::is_same_v<T, node::Power> || std::is_same_v<T, node::Sum> ||
    std::is_same_v<T, node::Product> || std::is_same_v<T, node::Compare> || std::is_same_v<T, node::Function> ||
    std::is_same_v<T, node::LambdaDefinition> || std::is_same_v<T, node::ExpressionCall> ||
    std::is_same_v<T, node::UnknownFunction> || std::is_same_v<T, node::ImplicitIntersection> ||
    std::is_same_v<T, node::SpillReference> || std::is_same_v<T, node::Unary> ||
    std::is_same_v<T, node::StructuredReference> || std::is_same_v<T, node::Union> ||
    std::is_same_v<T, node::SheetSpan> || std::is_same_v<T, node::Intersection>;

template <typename T>
  requires(!kHasChildrenOrNumbers<T>)
bool same_node(const T& a, const T& b) {
  return a == b;
}

// The shifted copies of the old value make the result depend on order, so swapped operands
// normally hash differently. The constant makes a zero count too: mixing 0 into 0 gives the
// constant, not 0. Overflow just wraps, as the arithmetic is unsigned.
void mix(std::size_t& h, std::uint64_t value) {
  h ^= static_cast<std::size_t>(value + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

// Declared ahead because hash_box and hash_into call each other.
void hash_into(std::size_t& h, const FormulaNode& node);

void hash_box(std::size_t& h, const NodeBox& box) { hash_into(h, *box); }

void hash_into(std::size_t& h, const FormulaNode& node) {
  // The node's kind goes in first, matching the first test of same_formula_tree.
  mix(h, node.data.index());
  std::visit(
      [&h](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, node::Number>) {
          mix(h, std::bit_cast<std::uint64_t>(n.value));
        } else if constexpr (std::is_same_v<T, node::Boolean>) {
          mix(h, n.value ? 1 : 0);
        } else if constexpr (std::is_same_v<T, node::String>) {
          mix(h, std::hash<std::string>{}(n.value));
        } else if constexpr (std::is_same_v<T, node::Reference>) {
          mix(h, n.sheet_index);
          // The cast to 32 unsigned bits fixes how a negative number widens: -1 goes in as
          // 4294967295.
          mix(h, static_cast<std::uint32_t>(n.row));
          mix(h, static_cast<std::uint32_t>(n.column));
          // Packs the two flags into one number from 0 to 3: row only gives 2, column only 1, both
          // 3.
          mix(h, (n.absolute_row ? 2u : 0u) | (n.absolute_column ? 1u : 0u));
        } else if constexpr (std::is_same_v<T, node::Range>) {
          mix(h, n.sheet_index);
          mix(h, static_cast<std::uint32_t>(n.row1));
          mix(h, static_cast<std::uint32_t>(n.column1));
          mix(h, static_cast<std::uint32_t>(n.row2));
          mix(h, static_cast<std::uint32_t>(n.column2));
        } else if constexpr (std::is_same_v<T, node::RangeOperator> || std::is_same_v<T, node::Concatenate> ||
                             std::is_same_v<T, node::Power> || std::is_same_v<T, node::Intersection>) {
          hash_box(h, n.left);
          hash_box(h, n.right);
        } else if constexpr (std::is_same_v<T, node::Sum> || std::is_same_v<T, node::Product> ||
                             std::is_same_v<T, node::Compare>) {
          mix(h, static_cast<std::uint64_t>(n.kind));
          hash_box(h, n.left);
          hash_box(h, n.right);
        } else if constexpr (std::is_same_v<T, node::Function>) {
          mix(h, static_cast<std::uint64_t>(n.kind));
          // The number of arguments is not mixed in; same_list checks it when two trees are
          // compared.
          for (const FormulaNode& arg : n.args) hash_into(h, arg);
        } else if constexpr (std::is_same_v<T, node::Unary>) {
          mix(h, static_cast<std::uint64_t>(n.kind));
          hash_box(h, n.child);
        } else if constexpr (std::is_same_v<T, node::ImplicitIntersection> || std::is_same_v<T, node::SpillReference>) {
          hash_box(h, n.child);
        } else if constexpr (std::is_same_v<T, node::StructuredReference>) {
          // The table and the brackets are left out, so references that differ only there collide
          // and are told apart by same_node.
          hash_box(h, n.target);
        } else if constexpr (std::is_same_v<T, node::Union>) {
          for (const FormulaNode& area : n.areas) hash_into(h, area);
        } else if constexpr (std::is_same_v<T, node::SheetSpan>) {
          // Spans over different sheets with the same area collide in the same way.
          hash_box(h, n.area);
        }
        // Other kinds add only their kind: the hash needs to agree with sameness, not to
        // separate every pair.
      },
      node.data);
}

}  // namespace

bool same_formula_tree(const FormulaNode& a, const FormulaNode& b) {
  // Must come first: std::get below throws when the second node holds another kind than the first.
  if (a.data.index() != b.data.index()) return false;
  return std::visit(
      [&b](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        return same_node(x, std::get<T>(b.data));
      },
      a.data);
}

// Equal hashes do not prove sameness, so a match has to be confirmed with same_formula_tree. Some
// collisions are certain: an array constant adds only its kind, so {1,2} and {3,4} get the same
// value.
std::size_t formula_tree_hash(const FormulaNode& node) {
  std::size_t h = 0;
  hash_into(h, node);
  return h;
}

}  // namespace vantrel
