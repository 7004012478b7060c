#pragma once
// The checks every pivot definition passes before it is calculated, saved or taken over from
// a package, and the check of name texts that pivots, defined names and tables share.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "model/PivotModel.h"

namespace tarnell {

inline constexpr const char* kPivotDefinitionMessage =
    "Use a unique pivot name, up to four row fields, three column fields, and four value fields. Each grouping "
    "field and each filter can be used once.";
inline constexpr const char* kPivotCacheInvalidMessage = "The pivot cache or filter selection is invalid.";
inline constexpr const char* kPivotSharedItemsMessage =
    "This pivot\u2019s shared items exceed the editable 8 MB cache limit. Use a smaller source range or shorter "
    "grouping labels.";

inline constexpr std::int64_t kPivotMaxFields = 64;
inline constexpr std::int64_t kPivotMaxSourceCells = 200'000;

// Whether a text may name a defined name, a table or a pivot: under 256 characters, not R or
// C, not beginning with "_xl", not a cell address (A1 or R1C1 form), and a letter, "_" or "\"
// followed by letters, digits, "_", "." and "\".
bool isValidDefinedNameText(std::string_view text);

// Whether the shared items, as written in a cache part, stay within about 8,000,000 bytes.
bool pivotSharedItemsFit(const std::vector<PivotCacheField>& fields);

// The definition's fields, limits, record indexes and filters; fails with one of the three
// sentences above.
Outcome<void> validatePivotDefinition(const WorkbookPivot& pivot, const std::vector<PivotCacheField>& fields,
                                      const std::vector<std::vector<std::int64_t>>& records);

}  // namespace tarnell
