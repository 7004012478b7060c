#pragma once
// What the replay of row and column edits on a worksheet part shares between its files: the
// tree of each sheet feature moved in WorksheetStructureEdits.cpp, the formulas of rules,
// tables and shared groups written after it in ReplayedFormulas.cpp, and the rows streamed a
// row at a time in StreamedReplay.cpp.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "model/Sheet.h"
#include "package/XmlDocument.h"
#include "package-writer/WorksheetStructureEdits.h"

namespace tarnell::worksheetreplay {

inline constexpr std::string_view kTableRelationshipSuffix = "/table";

std::optional<long long> replayIntegerText(std::string_view text);
void setReplayAttribute(pugi::xml_node element, const char* name, const std::string& value);
std::optional<MergeRange> readReplayRange(std::string_view text);
// The rows of a sheetData (or of a stretch of it: `previousRow` carries the number of the row
// before it on to the next stretch).
void replaySheetDataRows(pugi::xml_node sheetData, const StructureEdit& edit, long long& previousRow);

struct ReplayTablePart {
  std::string path;
  std::string relationshipID;
  XmlDocument document;
  bool removed = false;
};

// After rows or columns moved, a member of a shared formula group still reads as its group's
// formula moved from the group's master to the member. The master takes the formula the model
// holds for it; a member whose own formula is no longer the master's moved to it (a reference
// the edit moved for one of them and not for the other), or that left the master's range, is
// written as its own formula, the one the model holds. Members that still read as the model
// says keep their shared form, and the baseline takes the model's text for them and for the
// master, so that the cell rewrite leaves them in their group.
//
// The shared formulas are found in document order (`forEachReplaySharedFormula`), and what each
// one becomes is decided over all of them (`separatedSharedFormulas`): the worksheet may be
// replayed a stretch of rows at a time.
struct ReplaySharedFormula {
  Address at;
  std::string group;
  std::string text;  // its own text: the master's formula, empty for a member that borrows it
  std::string ref;
};
// What a shared formula element becomes: its own formula (`leaves`: its group attributes go)
// or, for a master that stays one, the model's text; `text` in the package's form.
struct ReplaySharedFormulaChange {
  std::size_t formula = 0;  // in the list found
  bool leaves = false;
  std::string text;
};

// The formulas the model holds for its rules and tables where they differ from what the part
// held: the engine rewrote them with the edit.
void writeConditionalFormulas(pugi::xml_node worksheet, const Sheet& sheet, const Sheet& baseline);
void writeTableFormulas(ReplayTablePart& part, const Sheet& sheet, const Sheet& baseline);
std::vector<ReplayTablePart> loadTableParts(pugi::xml_node worksheet, const std::string& partPath,
                                            const std::filesystem::path& folder);
void dropRemovedTables(pugi::xml_node worksheet, const std::string& partPath, std::vector<ReplayTablePart>& parts,
                       const std::filesystem::path& folder);
void forEachReplaySharedFormula(pugi::xml_node sheetData,
                                const std::function<void(const Address&, pugi::xml_node)>& visit);
ReplaySharedFormula replaySharedFormulaOf(const Address& at, pugi::xml_node formula);
std::vector<ReplaySharedFormulaChange> separatedSharedFormulas(const std::vector<ReplaySharedFormula>& found,
                                                               const Sheet& sheet, Sheet& baseline);
void applyReplaySharedFormulaChange(pugi::xml_node formula, const ReplaySharedFormulaChange& change);
void separateMovedSharedMembers(pugi::xml_node worksheet, const Sheet& sheet, Sheet& baseline);

// A worksheet is replayed a row at a time rather than as one tree (which holds several
// times the part's size): the worksheet around its sheetData is a small tree the edits move
// as they move the whole one (its sheetData stands in empty), and the rows are read, moved and
// written out one by one, each as the whole tree would have written it. Nothing when the part
// is not in a form read that way; the whole tree is then used.
struct StreamedReplayRows {
  XmlDocument shell;
  std::string name;                // sheetData's qualified name
  std::string emptyTag;            // its start tag as an empty element, as written
  std::vector<std::string> pieces;  // the written rows and what lies between them, in order
  std::vector<ReplaySharedFormula> shared;
  std::vector<std::pair<std::size_t, std::size_t>> sharedPlaces;  // piece, and order within it
};

std::optional<StreamedReplayRows> streamReplayRows(const std::string& part, const std::vector<StructureEdit>& edits);
// The shared formulas the decisions change, written into the rows that hold them.
void applyStreamedSharedChanges(StreamedReplayRows& streamed, const std::vector<ReplaySharedFormulaChange>& changes);
// Writes the streamed worksheet: the small tree with the rows put in for its stand-in.
void writeStreamedReplay(const StreamedReplayRows& streamed, const std::string& partPath,
                         const std::filesystem::path& folder);

}  // namespace tarnell::worksheetreplay
