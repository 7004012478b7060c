#pragma once
// The embedded language records, decoded once by language.cpp.
#include <string_view>
#include <vector>

#include "language/language.h"

namespace vantrel::language_data {

// Every record of the table, English first. Stops the engine with "Failed parsing language
// file" when an embedded text does not decode.
std::vector<Language> decode_all();

// Decodes one embedded record text (see language_data_de.cpp for the layout); nullopt when it
// is malformed: wrong number of lines, an empty line, or a code that is not two letters.
std::optional<Language> decode_record(std::string_view text);

// The embedded texts of the four translated records.
std::string_view german_text();
std::string_view spanish_text();
std::string_view french_text();
std::string_view italian_text();

}  // namespace vantrel::language_data
