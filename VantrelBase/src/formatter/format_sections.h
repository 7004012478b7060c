#pragma once
// The three kinds of usable format sections, each applied to a value already chosen for it.
#include <string>

#include "base/result.h"
#include "formatter/format_code.h"
#include "locale/locale.h"

namespace vantrel::number_format {

std::string format_general_section(double value, const Locale& locale);
Result<std::string> format_date_section(const FormatSection& section, double value, const Locale& locale);
Result<std::string> format_number_section(const FormatSection& section, double value, const Locale& locale);

// Shortest round-trip text of a value, as error messages quote it.
std::string number_text_of(double value);

}  // namespace vantrel::number_format
