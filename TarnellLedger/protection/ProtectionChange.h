#pragma once
// The work of Protect and Unprotect, off the window: the password checked against the current
// definition, or a new definition built, and applied to a copy of the workbook.
#include <optional>
#include <string>
#include <variant>

#include "base/FileError.h"
#include "model/Workbook.h"
#include "protection/EditingProtection.h"

namespace tarnell {

inline constexpr const char* kProtectionPasswordMismatch = "The editing password does not match.";
inline constexpr const char* kProtectionPasswordTooLong = "Use up to 15 characters for a new legacy editing password.";

struct ProtectionChangeRequest {
  bool workbook = false;      // the workbook structure, else the worksheet `sheetID`
  bool unprotecting = false;  // the target was protected when the dialog opened
  std::optional<ProtectionAttributes> currentAttributes;
  std::string password;
  bool allowCellFormatting = false;
  bool allowRowColumnFormatting = false;
  std::string sheetID;
};

// Whether the target is protected now: `lockStructure` of the workbook, `sheet` of the sheet.
bool targetIsProtected(const Workbook& book, bool workbook, const std::string& sheetID);

// The sentence refusing a new password (16 or more UTF-16 units), or nothing.
std::optional<std::string> newPasswordRefusal(const std::string& password);

// The copy with the target's definition removed (unprotecting with a matching password) or
// replaced whole by a new one. A wrong password, an unverifiable definition or an unknown
// algorithm gives its sentence; a stopped token throws UserCancelledError.
std::variant<Workbook, FileError> prepareProtectionChange(Workbook copy, const ProtectionChangeRequest& request);

}  // namespace tarnell
