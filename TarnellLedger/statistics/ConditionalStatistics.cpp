/*
 * Words the warning that counts failed conditional expressions, giving nothing for a count of zero
 * or below.
 */
#include "statistics/ConditionalStatistics.h"

#include <algorithm>

namespace tarnell {

std::optional<std::string> conditionalErrorsWarning(std::int64_t evaluationErrors) {
  if (evaluationErrors < 1) return std::nullopt;
  return std::to_string(evaluationErrors) +
         " conditional expressions returned errors; their formatting was skipped. Rules remain saved.";
}

}  // namespace tarnell
