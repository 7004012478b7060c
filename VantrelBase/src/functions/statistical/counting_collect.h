#pragma once
// How the counting and averaging functions collect the numbers of their arguments. A value
// written in the formula is told apart from one read from a cell: texts and booleans of cells
// are skipped by most collections, while written ones are read.
#include <vector>

#include "base/values.h"
#include "expressions/formula_node.h"

namespace vantrel {

class Model;

namespace functions {

enum class Collection {
  Average,  // AVERAGE, GEOMEAN, HARMEAN (and the descriptive statistics built on them)
  AverageA, // AVERAGEA: booleans everywhere, texts of cells as 0, no arrays
  MaxA,     // MAXA, MINA: like Average for written values; cells' booleans and texts count
  Plain,    // DEVSQ, AVEDEV: numbers, and texts and booleans written in the call
};

// The collected numbers, or the error that ends the call.
Expected<std::vector<double>, CalcValue> collect_numbers_of(Model& model, const NodeList& arguments, Collection kind,
                                                           CellReferenceIndex cell);

}  // namespace functions
}  // namespace vantrel
