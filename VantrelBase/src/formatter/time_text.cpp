// Reading a time of day typed as text: the reader shared with typed cell entries.
#include "common/typed_number.h"
#include "formatter/dates.h"

namespace vantrel::dates {

std::optional<double> parse_date_time_text(std::string_view text) {
  if (std::optional<typed_number::TimeReading> time = typed_number::read_time(text)) return time->fraction;
  return std::nullopt;
}

}  // namespace vantrel::dates
