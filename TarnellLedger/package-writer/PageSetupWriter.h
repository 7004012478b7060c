#pragma once
// Writes a sheet's page setup into its worksheet part: only what differs from the settings
// read from the source is touched, so attributes and elements the model does not hold (r:id,
// cellComments, draft, a custom paper size...) keep their text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "base/FileError.h"
#include "model/PrintSettings.h"

namespace tarnell {

// Fails with the settings check's sentence when changed settings are not usable.
Outcome<void> writePageSetup(const std::optional<SheetPrintSettings>& baseline,
                             const std::optional<SheetPrintSettings>& current, pugi::xml_node worksheet);
// Rewrites `rowBreaks` or `colBreaks`; removes the element when the list is empty.
void writePageBreaks(std::string_view elementName, const std::vector<PrintBreak>& baseline,
                     const std::vector<PrintBreak>& current, bool noBaseline, pugi::xml_node worksheet);
// A header or footer text as element content: line feeds and tabs stay as they are (other
// programs print an escape literally); only what XML cannot hold, and text that would read
// back as an escape, is escaped.
std::string headerFooterElementText(std::string_view text);

}  // namespace tarnell
