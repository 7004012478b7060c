/*
 * Decides whether a workbook or sheet counts as protected, screens new passwords by length, and
 * applies a protect or unprotect request. prepareProtectionChange works on its own copy of the
 * workbook and returns either that copy or the error to show.
 */
#include "protection/ProtectionChange.h"

#include <utility>

namespace tarnell {
namespace {

std::size_t changeUtf16Length(const std::string& text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    // So "é" counts 1 and U+1F600 counts 2.
    units += byte >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
  }
  return units;
}

}  // namespace

bool targetIsProtected(const Workbook& book, bool workbook, const std::string& sheetID) {
  // A definition may exist without locking anything; a missing flag reads as unprotected.
  if (workbook) return book.protection && boolAttribute(book.protection->attributes, "lockStructure", false);
  for (const Sheet& sheet : book.sheets)
    if (sheet.id == sheetID) return sheet.protection && boolAttribute(sheet.protection->attributes, "sheet", false);
  return false;
}

std::optional<std::string> newPasswordRefusal(const std::string& password) {
  // legacyPasswordVerifier ignores units past the fifteenth, so a longer password would be only
  // partly checked.
  if (changeUtf16Length(password) >= 16) return std::string(kProtectionPasswordTooLong);
  return std::nullopt;
}

std::variant<Workbook, FileError> prepareProtectionChange(Workbook copy, const ProtectionChangeRequest& request) {
  std::optional<EditingProtection> next;
  if (request.unprotecting) {
    try {
      // Missing attributes give the same answer as a wrong password.
      if (!request.currentAttributes ||
          !verifyProtectionPassword(request.password, request.workbook, *request.currentAttributes))
        return FileError(kProtectionPasswordMismatch);
    } catch (const FileError& error) {
      return error;
    }
  } else {
    next = EditingProtection{request.workbook ? setWorkbookProtection(request.password)
                                              : setSheetProtection(request.password, request.allowCellFormatting,
                                                                   request.allowRowColumnFormatting)};
  }
  // When unprotecting, next is still empty, so this assignment removes the definition.
  if (request.workbook) {
    copy.protection = std::move(next);
  } else {
    for (Sheet& sheet : copy.sheets)
      if (sheet.id == request.sheetID) sheet.protection = std::move(next);
  }
  return copy;
}

}  // namespace tarnell
