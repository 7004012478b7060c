// Legacy statistical names whose argument lists differ from their modern function: the call
// is rebuilt from copies of its argument nodes with the missing flag written in, and the
// modern body computes it. The call's own nodes are left as they were.
#include <cmath>

#include "functions/bodies.h"
#include "functions/context.h"
#include "functions/statistical/stat_readers.h"

namespace vantrel::functions {
namespace {

using Body = CalcValue (*)(Model&, const NodeList&, CellReferenceIndex);

// The arguments with a literal boolean placed at `position` (the end when past it).
CalcValue call_with_flag(Model& model, const NodeList& arguments, std::size_t position, bool flag, Body body,
                         CellReferenceIndex cell) {
  NodeList rewritten;
  rewritten.reserve(arguments.size() + 1);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i == position) rewritten.emplace_back(node::Boolean{flag});
    rewritten.push_back(arguments[i]);
  }
  if (position >= arguments.size()) rewritten.emplace_back(node::Boolean{flag});
  return body(model, rewritten, cell);
}

}  // namespace

CalcValue fn_betadist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return call_with_flag(model, arguments, 3, true, fn_beta_dist, cell);
}
CalcValue fn_hypgeomdist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return call_with_flag(model, arguments, 4, false, fn_hypgeom_dist, cell);
}
CalcValue fn_lognormdist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return call_with_flag(model, arguments, 3, true, fn_lognorm_dist, cell);
}
CalcValue fn_negbinomdist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return call_with_flag(model, arguments, 3, false, fn_negbinom_dist, cell);
}
CalcValue fn_normsdist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return call_with_flag(model, arguments, 1, true, fn_norm_s_dist, cell);
}

CalcValue fn_tdist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<double> x = number_argument(model, arguments[0], cell);
  if (!x) return x.error();
  if (*x < 0) return stat_error(ErrorKind::NUM, "TDIST: x must be >= 0", cell);
  Arg<double> tails = number_argument(model, arguments[2], cell);
  if (!tails) return tails.error();
  const double t = std::trunc(*tails);
  if (t != 1 && t != 2) return stat_error(ErrorKind::NUM, "TDIST: tails must be 1 or 2", cell);
  const NodeList first_two(arguments.begin(), arguments.begin() + 2);
  return t == 1 ? fn_t_dist_rt(model, first_two, cell) : fn_t_dist_2t(model, first_two, cell);
}

}  // namespace vantrel::functions
