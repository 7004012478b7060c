#pragma once
// The embedded locale records, decoded once by locale.cpp.
#include <vector>

#include "locale/locale.h"

namespace vantrel::locale_data {
std::vector<Locale> decode_all();
}
