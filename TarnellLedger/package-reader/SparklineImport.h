#pragma once
// Sparkline groups of a worksheet's extension list read into the sheet, group by group: what
// the model holds faithfully becomes editable; anything else is kept with its XML, marks its
// group unsupported and the sheet's sparklines as not modelled (drawn, never rewritten).
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "model/Sheet.h"
#include "package-reader/ColorParsing.h"

namespace tarnell {

inline constexpr std::string_view kSparklineExtensionURI = "{05C60535-1F16-4fd2-B633-F4F36F0B64E0}";
inline constexpr const char* kSparklineX14Namespace = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
inline constexpr const char* kSparklineXmNamespace = "http://schemas.microsoft.com/office/excel/2006/main";
inline constexpr const char* kSparklineXr2Namespace = "http://schemas.microsoft.com/office/spreadsheetml/2015/revision2";

// The sparkline `ext` elements of the worksheet's first extLst (uri compared without case).
std::vector<pugi::xml_node> sparklineExtensions(pugi::xml_node worksheet);

// Sets `sparklines` and `unmodeledSparklines` of the sheet; never fails. A sheet without a
// sparkline extension is left as it is.
void readSparklineGroups(Sheet& sheet, pugi::xml_node worksheet, const ThemePalette& palette);

// True when every element child is an `f` or `sqref` of the xm namespace (an empty list too).
bool onlyFormulaAndSqrefChildren(const std::vector<pugi::xml_node>& elements);

// Whether a worksheet's extension list holds nothing but well-formed sparkline extensions, so
// that a structure edit may rewrite it.
bool sheetExtensionsAreSparklinesOnly(pugi::xml_node worksheet, const Sheet& sheet);

// The element children of a node, in order.
std::vector<pugi::xml_node> sparklineElementChildren(pugi::xml_node node);

}  // namespace tarnell
