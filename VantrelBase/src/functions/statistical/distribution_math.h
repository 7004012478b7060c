#pragma once
// The numeric core of the distribution functions, through Boost.Math with a policy under
// which no error throws: a domain or pole error gives NaN and an overflow infinity, and every
// body turns a non-finite value into its #NUM! error. Evaluation errors (a series that did
// not converge within Boost's iteration bound) return the best value found, and that is
// checked the same way.
#include <boost/math/policies/policy.hpp>

#include <string_view>
#include <vector>

#include "functions/arguments.h"

namespace vantrel::functions::distributions {

using Policy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::denorm_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::rounding_error<boost::math::policies::ignore_error>,
    boost::math::policies::indeterminate_result_error<boost::math::policies::ignore_error>,
    boost::math::policies::discrete_quantile<boost::math::policies::integer_round_up>>;

// The scalar arguments of a call, read left to right, one cast per letter: 'N' number_argument
// (a boolean is 1 or 0), 'S' numeric_argument (a boolean refused), 'B' boolean_argument (1 or
// 0). Only the arguments present are read; the first failing cast ends the read.
Arg<std::vector<double>> read_scalars(Model& model, const NodeList& arguments, std::string_view casts,
                                      CellReferenceIndex cell);

// Standard normal CDF, upper tail and inverse.
double normal_cdf(double z);
double normal_quantile(double p);

}  // namespace vantrel::functions::distributions
