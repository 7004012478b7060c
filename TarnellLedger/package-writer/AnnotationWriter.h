#pragma once
// Bringing a worksheet's hyperlinks and notes in the package up to date with the model: the
// `hyperlinks` and `legacyDrawing` elements of the worksheet tree, its relationships part, the
// comments part and the legacy drawing that shows each note. Each collection that changed is
// rebuilt whole from the model, starting every item from the XML it was read from, so what the
// model does not hold (rich text of unchanged notes, extra attributes, shapes) survives.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "model/Sheet.h"
#include "package/ExcelArchive.h"

namespace tarnell {

inline constexpr const char* kHyperlinksUnsafeMessage = "The original hyperlink definitions cannot be replaced safely.";
inline constexpr const char* kNotesUnsafeMessage = "The original notes and discussions cannot be replaced safely.";
inline constexpr const char* kNoteAddressMessage = "A note has an invalid cell address.";
inline constexpr const char* kNoteShapeTypeMissingMessage =
    "The copied note\u2019s drawing type is unavailable; the original workbook is unchanged.";
inline constexpr const char* kNoteShapeTypeMessage = "A copied note has an unsupported shape type.";
inline constexpr const char* kNoteDrawingMessage = "A copied note has an unsupported drawing definition.";

struct AnnotationBaseline {
  const Sheet& sheet;  // the sheet as its worksheet part now describes it
  // The notes the package's comments part holds for the sheet, when they differ from the
  // baseline's (rows and columns inserted since reading moved the baseline but not the part).
  const SharedOptional<std::vector<CellNote>>* notesAsRead = nullptr;
};

// True when the save must rewrite the sheet's notes or hyperlinks.
bool annotationsDiffer(const AnnotationBaseline& baseline, const Sheet& sheet);

// Rewrites what changed; touches nothing when neither collection changed. Throws
// PackageWriteError with the sentences above.
void writeHyperlinksAndNotes(const AnnotationBaseline& baseline, const Sheet& sheet, pugi::xml_node worksheet,
                             std::string_view partPath, const std::filesystem::path& folder, ExcelArchive& archive);

// The first prefix + n + suffix (n from 1) that names no part of the package, part names
// compared without regard to ASCII case as the package compares them.
std::string nextFreePartPath(std::string_view prefix, std::string_view suffix, const std::vector<std::string>& partNames);

// The first relationship of the hyperlink type, external, whose target is exactly `target`.
pugi::xml_node findHyperlinkRelationship(const std::vector<pugi::xml_node>& relationships, std::string_view target);
// The first relationship of the legacy drawing type whose target, resolved against the
// worksheet part, is `vmlPath`.
pugi::xml_node findVMLDrawingRelationship(const std::vector<pugi::xml_node>& relationships, std::string_view partPath,
                                          std::string_view vmlPath);

}  // namespace tarnell
