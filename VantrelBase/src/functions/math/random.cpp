// RAND and RANDBETWEEN, drawing from the generator of the model being calculated (see
// random_number): each calculation call has its own, so threads that calculate at once never
// share or disturb one another's state.
#include <cmath>

#include "common/number_text.h"
#include "functions/math/math_support.h"
#include "functions/bodies.h"
#include "functions/context.h"

namespace vantrel::functions {

CalcValue fn_rand(Model& model, const NodeList&, CellReferenceIndex) {
  return CalcValue::number(random_number(model));
}

CalcValue fn_randbetween(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> first = number_argument(model, arguments[0], cell);
  if (!first) return first.error();
  const Arg<double> second = number_argument(model, arguments[1], cell);
  if (!second) return second.error();
  const double bottom = std::floor(*first);
  const double top = std::ceil(*second);
  if (bottom > top + 1)
    return CalcValue::error(ErrorKind::NUM, number_text::shortest(bottom) + ">" + number_text::shortest(top + 1), cell);
  const double result = std::floor(bottom + random_number(model) * (top + 1 - bottom));
  return math::finite_number(result, cell);
}

}  // namespace vantrel::functions
