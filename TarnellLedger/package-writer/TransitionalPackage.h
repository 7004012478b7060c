#pragma once
// A package in the Strict form of the format, written again in the transitional form: every
// part the save does not rewrite (theme, document properties, printer settings, drawings, any
// part the model does not hold) is kept, with the transitional names where the forms differ.
#include <optional>
#include <string>
#include <string_view>

#include "base/FileError.h"
#include "package/NativeArchive.h"

namespace tarnell {

inline constexpr const char* kStrictConversionMessage =
    "The workbook was not saved because a part of its Strict package could not be converted to the standard form; "
    "the original file has not been changed.";

// One XML part's text with the transitional names: namespace declarations, relationship types,
// the Strict percentages of drawings ("75%" becomes 75000 thousandths in DrawingML, 75 in
// charts) and the workbook's mark of Strict conformance, which goes. Every other byte stays as
// it was. Nothing when the part holds nothing of the Strict form; kStrictConversionMessage when
// its markup cannot be read (a tag left open).
Outcome<std::optional<std::string>> transitionalPartText(std::string_view text);

// The package with every Strict part converted (other members keep their stored bytes), or
// nothing when no part is in the Strict form. Fails with kStrictConversionMessage when a part
// that names the Strict form cannot be read or converted.
Outcome<std::optional<SharedBytes>> transitionalPackage(const SharedBytes& package);

}  // namespace tarnell
