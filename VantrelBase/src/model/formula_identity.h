#pragma once
// Exact identity of parsed formula trees, for finding a tree met before without printing it.
// Two trees are the same when they have the same kinds, fields and children and their numbers
// have the same bits (so 0 and -0 differ): the same tree always prints the same text.
#include <cstddef>

namespace vantrel {

struct FormulaNode;

bool same_formula_tree(const FormulaNode& a, const FormulaNode& b);

// Equal for trees that are the same in the sense above.
std::size_t formula_tree_hash(const FormulaNode& node);

}  // namespace vantrel
