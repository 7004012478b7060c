/*
 * Collects a worksheet's print settings from several sibling elements into one SheetPrintSettings.
 * readPageSetup finds those elements first, gives up when none is there, and then fills the result
 * through small typed readers that turn a missing element, a missing attribute or a malformed
 * value into nothing or a default. Since a missing element is carried as a null node, the field
 * assignments need no presence checks of their own. Page breaks and header and footer texts have
 * their own readers, and readPaperLength converts lengths with units into points.
 */
#include "package-reader/PageSetupImport.h"

#include <string>

#include "common/number_text.h"
#include "model/ValueText.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"

namespace tarnell {
namespace {

// A null element answers nothing, just as a missing attribute does. The readers below rely on this
// when readPageSetup hands them an element the sheet lacks.
std::optional<std::string> pageSetupAttribute(pugi::xml_node element, std::string_view name) {
  if (!element) return std::nullopt;
  return xmlAttributeString(name, element);
}

// Accepts "1" and "true" in any letter case; other text, such as "yes" or an empty value, counts
// as false. The length test comes first so that longer texts are not copied.
bool pageSetupFlagText(std::string_view text) {
  if (text == "1") return true;
  if (text.size() != 4) return false;
  std::string lowered(text);
  for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lowered == "true";
}

// Keeps three states apart: nothing when the attribute is missing, false when it is present but
// not a true value, and true. Callers choose the meaning of a missing flag with value_or.
std::optional<bool> pageSetupFlag(pugi::xml_node element, std::string_view name) {
  const std::optional<std::string> text = pageSetupAttribute(element, name);
  if (!text) return std::nullopt;
  return pageSetupFlagText(*text);
}

std::optional<std::int64_t> pageSetupInteger(pugi::xml_node element, std::string_view name) {
  const std::optional<std::string> text = pageSetupAttribute(element, name);
  if (!text) return std::nullopt;
  const std::optional<long long> value = number_text::parse_integer(*text);
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// The fallback covers both a missing attribute and one that does not read as a number.
double pageSetupReal(pugi::xml_node element, std::string_view name, double fallback) {
  const std::optional<std::string> text = pageSetupAttribute(element, name);
  if (!text) return fallback;
  return doubleFromString(*text).value_or(fallback);
}

// The element's text: every text and CDATA child joined.
std::string pageSetupNodeText(pugi::xml_node element) {
  std::string text;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  return text;
}

// A missing child gives nothing, while a present but empty one gives an empty string, so the two
// stay distinct in the settings.
std::optional<std::string> pageSetupChildText(pugi::xml_node headerFooter, std::string_view name) {
  const pugi::xml_node child = firstChildElement(headerFooter, name);
  if (!child) return std::nullopt;
  return decodeEscapedText(pageSetupNodeText(child));
}

PrintHeaderFooter readHeaderFooterElement(pugi::xml_node element) {
  PrintHeaderFooter out;
  out.oddHeader = pageSetupChildText(element, "oddHeader");
  out.oddFooter = pageSetupChildText(element, "oddFooter");
  out.evenHeader = pageSetupChildText(element, "evenHeader");
  out.evenFooter = pageSetupChildText(element, "evenFooter");
  out.firstHeader = pageSetupChildText(element, "firstHeader");
  out.firstFooter = pageSetupChildText(element, "firstFooter");
  out.differentOddEven = pageSetupFlag(element, "differentOddEven");
  out.differentFirst = pageSetupFlag(element, "differentFirst");
  out.scaleWithDocument = pageSetupFlag(element, "scaleWithDoc");
  out.alignWithMargins = pageSetupFlag(element, "alignWithMargins");
  return out;
}

}  // namespace

// Splits the text into a number and a unit, then scales to points: "210mm" gives 210 *
// 2.834645669291339, about 595.28. A sign, a leading space or a leading point leaves no digits at
// the front and gives nothing.
std::optional<double> readPaperLength(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::size_t end = digits;
  // The point belongs to the number only when a digit follows. "8.5in" reads as 8.5 * 72 = 612,
  // but "8.in" leaves ".in" as the unit and is refused.
  if (end < text.size() && text[end] == '.') {
    std::size_t fraction = end + 1;
    while (fraction < text.size() && text[fraction] >= '0' && text[fraction] <= '9') ++fraction;
    if (fraction > end + 1) end = fraction;
  }
  const std::string_view unit = text.substr(end);
  double factor = 0;
  if (unit == "pt") factor = 1;
  else if (unit == "in") factor = 72;
  else if (unit == "cm") factor = 28.346456692913385;
  else if (unit == "mm") factor = 2.834645669291339;
  else if (unit == "pc") factor = 12;
  else return std::nullopt;
  const std::optional<double> number = number_text::parse_decimal(text.substr(0, end));
  if (!number) return std::nullopt;
  return *number * factor;
}

std::vector<PrintBreak> readPageBreaks(std::string_view elementName, std::int64_t limit, pugi::xml_node worksheet) {
  std::vector<PrintBreak> breaks;
  const pugi::xml_node element = firstChildElement(worksheet, elementName);
  if (!element) return breaks;
  for (const pugi::xml_node& item : childElements(element, "brk")) {
    const std::optional<std::int64_t> id = pageSetupInteger(item, "id");
    // Both bounds are exclusive: with a limit of 16,384 the last id kept is 16,383. Kept breaks
    // stay in document order, and repeated ids are not merged.
    if (!id || *id <= 0 || *id >= limit) continue;
    breaks.push_back(PrintBreak{*id, pageSetupInteger(item, "min").value_or(0), pageSetupInteger(item, "max").value_or(0),
                                pageSetupFlag(item, "man").value_or(false)});
  }
  return breaks;
}

std::optional<SheetPrintSettings> readPageSetup(pugi::xml_node worksheet) {
  const pugi::xml_node setup = firstChildElement(worksheet, "pageSetup");
  const pugi::xml_node margins = firstChildElement(worksheet, "pageMargins");
  const pugi::xml_node options = firstChildElement(worksheet, "printOptions");
  const pugi::xml_node headerFooter = firstChildElement(worksheet, "headerFooter");
  const pugi::xml_node sheetProperties = firstChildElement(worksheet, "sheetPr");
  const pugi::xml_node setupProperties = sheetProperties ? firstChildElement(sheetProperties, "pageSetUpPr") : pugi::xml_node();
  bool anyPresent = setup || margins || options || headerFooter || setupProperties;
  // A pageSetUpPr under a later sheetPr also counts as page setup being present.
  for (const pugi::xml_node& element : childElements(worksheet, "sheetPr"))
    if (firstChildElement(element, "pageSetUpPr")) anyPresent = true;
  // Breaks alone are enough to produce settings; the remaining fields then take their defaults.
  if (!anyPresent && !firstChildElement(worksheet, "rowBreaks") && !firstChildElement(worksheet, "colBreaks"))
    return std::nullopt;

  SheetPrintSettings out;
  // From here on any of the nodes may be null, and the value after value_or is what a sheet
  // without that element gets.
  out.paper = pageSetupInteger(setup, "paperSize").value_or(1);
  if (const std::optional<std::string> width = pageSetupAttribute(setup, "paperWidth")) out.customWidth = readPaperLength(*width);
  if (const std::optional<std::string> height = pageSetupAttribute(setup, "paperHeight"))
    out.customHeight = readPaperLength(*height);
  // Compared as optionals, so a missing attribute is simply unequal and the page stays portrait.
  out.landscape = pageSetupAttribute(setup, "orientation") == std::optional<std::string>("landscape");
  out.scale = pageSetupInteger(setup, "scale").value_or(100);
  out.fitWidth = pageSetupInteger(setup, "fitToWidth").value_or(1);
  out.fitHeight = pageSetupInteger(setup, "fitToHeight").value_or(1);
  out.acrossFirst = pageSetupAttribute(setup, "pageOrder") == std::optional<std::string>("overThenDown");
  // Stays without a default, so a sheet that sets no first page number can be told from one that
  // sets 1.
  out.firstPageNumber = pageSetupInteger(setup, "firstPageNumber");
  out.useFirstPageNumber = pageSetupFlag(setup, "useFirstPageNumber");
  out.left = pageSetupReal(margins, "left", 0.7);
  out.right = pageSetupReal(margins, "right", 0.7);
  out.top = pageSetupReal(margins, "top", 0.75);
  out.bottom = pageSetupReal(margins, "bottom", 0.75);
  out.header = pageSetupReal(margins, "header", 0.3);
  out.footer = pageSetupReal(margins, "footer", 0.3);
  out.fit = pageSetupFlag(setupProperties, "fitToPage").value_or(false);
  out.centered = pageSetupFlag(options, "horizontalCentered").value_or(false);
  out.verticallyCentered = pageSetupFlag(options, "verticalCentered").value_or(false);
  out.gridLines = pageSetupFlag(options, "gridLines").value_or(false);
  out.headings = pageSetupFlag(options, "headings").value_or(false);
  // With this limit row breaks run from 1 to 1,048,575; the column limit below allows 1 to 16,383.
  out.rowBreaks = readPageBreaks("rowBreaks", 1'048'576, worksheet);
  out.columnBreaks = readPageBreaks("colBreaks", 16'384, worksheet);
  if (headerFooter) out.headerFooter = readHeaderFooterElement(headerFooter);
  const std::optional<std::string> comments = pageSetupAttribute(setup, "cellComments");
  if (comments && *comments != "none") out.previewWarnings.emplace_back(kPrintedCommentsWarning);
  // Either option, or both together, adds a single warning.
  if (pageSetupFlag(setup, "blackAndWhite").value_or(false) || pageSetupFlag(setup, "draft").value_or(false))
    out.previewWarnings.emplace_back(kPrinterDraftWarning);
  return out;
}

}  // namespace tarnell
