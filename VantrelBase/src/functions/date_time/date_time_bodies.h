#pragma once
// The parts of the date and time family's registration.
#include "functions/dispatch.h"

namespace vantrel::functions {

void register_date_functions(BodyTable& table);
void register_time_functions(BodyTable& table);
void register_working_day_functions(BodyTable& table);
void register_day_count_functions(BodyTable& table);

}  // namespace vantrel::functions
