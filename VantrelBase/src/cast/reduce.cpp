/*
 * Picks the reduction by value kind: a range needs the model, anything else only the model's
 * language for error texts.
 */
#include "cast/reduce.h"

#include "cast/scalar.h"
#include "model/model.h"

namespace vantrel::cast {

CalcValue reduce_to_scalar(Model& model, CalcValue value, CellReferenceIndex cell) {
  if (value.is<CalcValue::Range>()) return model.implicit_intersection(std::move(value), cell);
  return reduce_array_to_scalar(std::move(value), cell, *model.language);
}

}  // namespace vantrel::cast
