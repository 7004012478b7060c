// RAND and RANDBETWEEN. The generator belongs to the thread and is seeded afresh for every
// model it serves, so each calculation call draws its own sequence and threads that calculate
// at once never share or disturb one another's state.
#include <cmath>
#include <random>

#include "number_text.h"
#include "functions/math/math_support.h"
#include "functions/bodies.h"
#include "functions/context.h"

namespace vantrel::functions {
namespace math {
namespace {

struct ThreadRandom {
  const Model* owner = nullptr;
  std::mt19937_64 generator;
};

thread_local ThreadRandom t_random;

}  // namespace

double random_unit(const Model& model) {
  if (t_random.owner != &model) {
    std::random_device entropy;
    std::seed_seq seed{entropy(), entropy(), entropy(), entropy()};
    t_random.generator.seed(seed);
    t_random.owner = &model;
  }
  // 53 random bits: uniform in [0, 1) with every double of that grid equally likely.
  return static_cast<double>(t_random.generator() >> 11) * 0x1.0p-53;
}

}  // namespace math

CalcValue fn_rand(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  if (!arguments.empty()) return wrong_arg_count(cell);
  return CalcValue::number(math::random_unit(model));
}

CalcValue fn_randbetween(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  if (arguments.size() != 2) return wrong_arg_count(cell);
  const Arg<double> first = number_argument(model, arguments[0], cell);
  if (!first) return first.error();
  const Arg<double> second = number_argument(model, arguments[1], cell);
  if (!second) return second.error();
  const double bottom = std::floor(*first);
  const double top = std::ceil(*second);
  if (bottom > top + 1)
    return CalcValue::error(ErrorKind::NUM, number_text::shortest(bottom) + ">" + number_text::shortest(top + 1), cell);
  const double result = std::floor(bottom + math::random_unit(model) * (top + 1 - bottom));
  return math::finite_number(result, cell);
}

}  // namespace vantrel::functions
