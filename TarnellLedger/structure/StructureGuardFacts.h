#pragma once
// What the structure guard reads of a workbook's package (StructureGuardFacts.cpp): for each
// worksheet part, what its extensions, drawings, legacy drawings, objects and controls hold that
// the model does not, and which sheets a chart sheet's charts read. StructureGuards.cpp decides
// from these facts whether an edit can follow everything.
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "model/Workbook.h"
#include "package/ExcelArchive.h"
#include "package-writer/WorkbookManifest.h"

namespace tarnell::structureguards {

// What the guard needs to know of one worksheet part of the source package (and of the parts
// it links to). The source's bytes never change, so these are read once per package and
// remembered; every structure edit of a large workbook otherwise inflated and parsed each
// worksheet again.
struct GuardPartFacts {
  // A chartsheet: the sheets its charts read, by folded name; none when a chart reads through
  // anything else (a name, another workbook, a pivot, a linked text) or cannot be followed.
  bool chartsheet = false;
  std::optional<std::set<std::string>> chartsheetReads;
  // The sheets a chartsheet's charts name anywhere, by folded name: in their formulas and as
  // the sheet of the pivot a pivot chart reads. None when a chart reads another workbook, a
  // linked text or external data. A sheet edit of any other sheet leaves the chartsheet as it is.
  std::optional<std::set<std::string>> chartsheetNames;
  bool scenariosElement = false;
  bool extensionsSparklinesOnly = true;
  // The same once the extension's data validations are set aside (`validationExtension`, their
  // formulas in `validationExtensionTexts`): what a sheet renamed, deleted or copied must know.
  bool sheetEditExtensionsKnown = true;
  bool validationExtension = false;
  std::vector<std::string> validationExtensionTexts;
  // An extension of conditional formats, each group with its places: a row or column edit moves
  // its places (the writer replays them), nothing else of it can change. Its groups whose
  // formulas read cells are listed in `extensionRules` (declared below).
  bool conditionalExtension = false;
  // A saved sort state anywhere in the part; `sortStateUnmoved`, one the writer does not move
  // (anywhere but on the sheet or in its filter, or one whose ranges do not read).
  bool sortState = false;
  bool sortStateUnmoved = false;
  // The ranges of the saved sort states of the sheet and its tables, as written (what a
  // refusal names them by).
  std::vector<std::string> sortPlaces;
  // Errors the sheet tells its program not to flag (`ignoredErrors`): ranges alone, which a row
  // or column edit moves.
  bool ignoredErrors = false;
  bool unmovableContent = false;
  // The sources a data consolidation reads (`dataRef`), each "sheet!ref" or a name as written:
  // a sheet edit must leave every sheet they name where and as it is.
  std::vector<std::string> consolidationSources;
  bool drawingElement = false;
  // The sheet's drawing was read and holds no object at all: nothing of it can move.
  bool drawingEmpty = false;
  bool columnRangesReadable = true;
  std::size_t conditionalRules = 0;
  // The rules (group and place in it) whose formulas or values are not all constants, with the
  // places their group formats (`places`, none when one cannot be read) and the texts of theirs
  // that may read cells (formulas and threshold values).
  struct ReferencingRule {
    std::int64_t group = 0;
    std::int64_t index = 0;
    std::vector<MergeRange> places;
    std::vector<std::string> texts;
  };
  std::vector<ReferencingRule> referencingRules;
  // Every rule of the part's conditional formats, constant or not, with its places and texts:
  // a move asks of those the model does not hold whether it takes or covers their cells.
  std::vector<ReferencingRule> allConditionalRules;
  // The groups of the conditional-format extension (`conditionalExtension`) whose formulas read
  // cells: group -1, the group's place in its extension as `index`.
  std::vector<ReferencingRule> extensionRules;
  // The rules of the data validations of that format, each with its places and formulas.
  std::vector<ReferencingRule> validationRules;
  bool relationshipsDuplicable = true;
  // What a copy of the sheet could not carry (relationshipsDuplicable false).
  UncopiedRelationship uncopiedRelationship;
  // A table's saved sort state: the writer moves, stretches and shrinks its ranges under row
  // and column edits; `tableSortStateUnmoved`, one it does not move.
  bool tableSortState = false;
  bool tableSortStateUnmoved = false;
  // The drawing's objects the model does not hold (text boxes, shapes, groups): whether each
  // has cell anchors a row or column edit can move, and the first that reads cells (a linked
  // text, a control formula, a hyperlink into the workbook), by its name.
  bool keptDrawingMovable = true;
  std::vector<std::pair<std::string, std::string>> keptDrawingLinks;  // object name, reference read
  // Their hyperlinks into the workbook: a place to go, which a rename rewrites in the package.
  std::vector<std::pair<std::string, std::string>> keptDrawingHyperlinks;  // object name, location
  // Drawing objects wrapped in alternate content (an embedded object's or a control's shape,
  // say), which the model never reads: they are kept and moved as read.
  std::size_t wrappedDrawingObjects = 0;
  // Embedded objects and controls (`oleObjects`, `controls`): whether each cell anchor they
  // carry can be read, and so moved.
  bool objectElements = false;
  bool objectAnchorsReadable = true;
  // The legacy drawing when it draws embedded objects and controls alone (no note, no other
  // kind of shape) with anchors a row or column edit can move, and the sheet has no notes part.
  bool legacyObjectsOnly = false;
  // The objects' links to cells (a control's linked cell or list range), by object name.
  std::vector<std::pair<std::string, std::string>> objectLinks;
  // External data queries that fill cells of the sheet: through a table (its part's path), or
  // on the sheet itself (the query's name, which a defined name of the sheet's area carries).
  std::vector<std::string> queryTableTables;
  std::vector<std::string> queryTableNames;

  // What a move of cells needs to know of what the part keeps as read at cells (a move replays
  // nothing on the part): the places of each, by what a person would call it ("the saved sort
  // state on Sheet1!A1:C9" is made from "saved sort state" and its place). `placesReadable` is
  // false when one of them names a place that does not read; a move of the sheet's cells is
  // then refused.
  struct KeptPlace {
    std::string what;  // "saved sort state", "protected range “Totals”", ...
    MergeRange place;
    bool reads = false;  // the place is one it reads rather than one it covers
  };
  std::vector<KeptPlace> keptPlaces;
  bool placesReadable = true;
  // Objects anchored to cells the part keeps as read (drawing objects the model does not hold,
  // embedded objects and controls), by name, each with the cells its anchor spans.
  std::vector<std::pair<std::string, MergeRange>> keptAnchors;
  // Content whose cells a move cannot know (web publishing, smart tags): their element names.
  std::vector<std::string> unplacedContent;
};

struct GuardPackageFacts {
  // A workbook definition the guard cannot follow (an extension that may hold references, the
  // categories of macro functions), by what it holds as a person would name it ("slicers").
  // Empty where there is none.
  std::string workbookExtension;
  // Links to other workbooks (their cached values and names): nothing of them names a place
  // of this workbook.
  bool externalReferences = false;
  // Custom views of the workbook (window sizes and the sheet shown): no place either.
  bool customWorkbookViews = false;
  // A shared workbook's history of changes, each kept at the cells it changed.
  bool sharedHistory = false;
  // Parts linked to the workbook's data that no edit here can follow (slicers, a data model).
  bool linkedParts = false;
  // The parts of pivots and their caches, and the caches the workbook lists.
  std::vector<std::string> pivotParts;
  std::set<std::string> pivotCaches;
  bool externalLinkParts = false;
  bool queryTableParts = false;
  bool connections = false;
  // Cells the workbook's data connections read their query parameters from, as written, each
  // with its connection's name.
  struct ConnectionParameter {
    std::string connection;
    std::string cell;
  };
  std::vector<ConnectionParameter> connectionCells;
  std::map<std::string, GuardPartFacts> parts;  // by worksheet part path
};

// The rules of a worksheet's conditional formats, counted in the part.
std::size_t conditionalRuleCount(pugi::xml_node root);
// The replay of a column edit on the worksheet refuses column ranges it cannot read; the same
// test runs before the edit, so an accepted edit can always be saved.
bool columnRangesReadable(pugi::xml_node root);
// Adds the sheets a chart formula (a c:f text) reads to `reads`; false when it reads anything
// but sheet-qualified cells and ranges, separated by commas and brackets.
bool chartsheetFormulaSheets(std::string_view text, std::set<std::string>& reads);
// The sheets a chartsheet's charts read: every XML part its relationships reach (its drawing,
// the charts, their shapes and styles) is searched for formulas (`f` elements, in any chart
// namespace) and for anything else that can read cells.
// With `pivots`, a pivot chart's pivot is read as naming its sheet (chartsheetNames).
std::optional<std::set<std::string>> chartsheetReads(ExcelArchive& archive, const std::string& path,
                                                     bool pivots = false);
// The formulas (`f` texts) in the extension lists of the chart part at `path` of the source:
// cells the chart reads beyond its series (labels taken from a range), which its save keeps as
// written. Fails when the part cannot be read.
Outcome<std::vector<std::string>> chartExtensionFormulas(const ExcelSource& source, const std::string& path);
// The facts of the package and of the worksheet parts `wanted`.
Outcome<std::shared_ptr<const GuardPackageFacts>> guardPackageFacts(const ExcelSource& source,
                                                                    const std::set<std::string>& wanted);

}  // namespace tarnell::structureguards
