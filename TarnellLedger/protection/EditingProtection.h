#pragma once
// What a sheet's or the workbook's protection attributes mean: the password check against an
// imported or earlier written definition, and the definitions built when the user protects.
#include <map>
#include <optional>
#include <string>

namespace tarnell {

using ProtectionAttributes = std::map<std::string, std::string>;

inline constexpr const char* kProtectionUnverifiableMessage =
    "This protection definition cannot be verified safely. Its original attributes remain preserved.";
inline constexpr const char* kProtectionAlgorithmMessage = "This imported protection hash algorithm is not supported yet.";

// True when the password unlocks the definition. Throws FileError when the definition cannot be
// checked (one of the two sentences above), UserCancelledError when the thread's token stops.
// A wrong password is false, not an error.
bool verifyProtectionPassword(const std::string& password, bool workbook, const ProtectionAttributes& attributes);

// The legacy 16-bit verifier of a password (its first 15 characters, hashed as UTF-8 bytes) as
// four upper-case hexadecimal digits.
std::string legacyPasswordVerifier(const std::string& password);

// A complete new worksheet definition; an empty password adds no password attribute.
ProtectionAttributes setSheetProtection(const std::string& password, bool allowCellFormatting,
                                        bool allowRowColumnFormatting);
// A complete new workbook definition locking the structure.
ProtectionAttributes setWorkbookProtection(const std::string& password);

// The attribute named as on a worksheet ("saltValue"), looked up under its workbook name
// ("workbookSaltValue") when the definition belongs to the workbook.
std::optional<std::string> protectionAttribute(const std::string& name, const ProtectionAttributes& attributes,
                                               bool workbook);

}  // namespace tarnell
