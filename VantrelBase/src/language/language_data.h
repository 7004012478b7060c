#pragma once
// The embedded language records, decoded once by language.cpp.
#include <vector>

#include "language/language.h"

namespace vantrel::language_data {
std::vector<Language> decode_all();
}
