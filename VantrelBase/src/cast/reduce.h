#pragma once
// The first step of every value cast: a reference becomes its implicit intersection with the
// current cell, a one-element array its element.
#include "base/values.h"

namespace vantrel {
class Model;
namespace cast {
CalcValue reduce_to_scalar(Model& model, CalcValue value, CellReferenceIndex cell);
}  // namespace cast
}  // namespace vantrel
