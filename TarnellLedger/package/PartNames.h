#pragma once
// Part names of a package: validation and the forms in which they are compared.
#include <string>
#include <string_view>

namespace tarnell::part_names {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view text);

// The name in canonical composed form (NFC), the form under which members are looked up:
// names are compared under canonical equivalence and case-sensitively. `text` must be UTF-8.
std::string lookupKey(std::string_view text);

// The name as it lands once unpacked into a folder: NFC, case-folded, with empty and "."
// segments dropped ("xl//A.xml", "xl/./a.xml" and "xl/a.xml" all give "xl/a.xml"). Two
// members with the same key would overwrite each other when the package is unpacked.
std::string collisionKey(std::string_view text);

}  // namespace tarnell::part_names
