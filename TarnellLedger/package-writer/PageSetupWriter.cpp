/*
 * Writes a sheet's print settings into its open worksheet tree, touching what differs from the
 * settings it had before. `writePageSetup` validates first, then compares member by member and
 * creates the needed elements in the worksheet's child order. Without a baseline the plain members
 * count as changed. Headers, footers and page breaks go through their own helpers, which keep
 * existing nodes where they can and remove an element left empty.
 */
#include "package-writer/PageSetupWriter.h"

#include <array>
#include <cstdint>

#include "common/number_text.h"
#include "package-writer/PartAccess.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"

namespace tarnell {
namespace {

// Child sequence of `sheetPr`: a new `pageSetUpPr` must come after the other two where they exist.
constexpr std::array<std::string_view, 3> kPageSetupSheetPrOrder = {"tabColor", "outlinePr", "pageSetUpPr"};
// Child sequence of `headerFooter`, used to place a new text element between its neighbours.
constexpr std::array<std::string_view, 6> kPageSetupHeaderFooterOrder = {"oddHeader",   "oddFooter",  "evenHeader",
                                                                          "evenFooter", "firstHeader", "firstFooter"};

// Creates the element when it is absent, so call it only with something to write; otherwise an
// empty element stays behind, unless the caller removes it.
pugi::xml_node pageSetupElement(pugi::xml_node worksheet, std::string_view name) {
  return findOrCreateChildInOrder(worksheet, name, worksheetChildOrder());
}

void pageSetupSetText(pugi::xml_node element, std::string_view name, const std::string& value) {
  setAttributeValue(element, name, std::string_view(value));
}
void pageSetupSetInteger(pugi::xml_node element, std::string_view name, std::int64_t value) {
  pageSetupSetText(element, name, std::to_string(value));
}
void pageSetupSetFlag(pugi::xml_node element, std::string_view name, bool value) {
  pageSetupSetText(element, name, value ? "1" : "0");
}
void pageSetupSetReal(pugi::xml_node element, std::string_view name, double value) {
  pageSetupSetText(element, name, number_text::package_text(value));
}

// Keeps unset apart from false: false is written as "0", while unset passes on no value.
void pageSetupSetOptionalFlag(pugi::xml_node element, std::string_view name, const std::optional<bool>& value) {
  if (value) pageSetupSetFlag(element, name, *value);
  else setAttributeValue(element, name, std::nullopt);
}

// Updates one text element. No value removes the element, even if there was none before; an equal
// value leaves the node as it stands. An empty string differs from no value: the element stays,
// without text.
void writeHeaderFooterText(pugi::xml_node element, std::string_view name, const std::optional<std::string>& before,
                           const std::optional<std::string>& after) {
  if (!after) {
    removeChildElements(element, name);
    return;
  }
  if (before == after) return;
  pugi::xml_node child = findOrCreateChildInOrder(element, name, kPageSetupHeaderFooterOrder);
  while (pugi::xml_node first = child.first_child()) child.remove_child(first);
  const std::string text = headerFooterElementText(*after);
  if (!text.empty()) child.append_child(pugi::node_pcdata).set_value(text.c_str());
  // Spaces at either end must survive readers that trim element text.
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\n' || text.back() == '\n'))
    setAttributeValue(child, "xml:space", std::string_view("preserve"));
}

void writeHeaderFooter(const std::optional<PrintHeaderFooter>& before, const std::optional<PrintHeaderFooter>& after,
                       pugi::xml_node worksheet) {
  // Both sides absent, or equal, leaves whatever the tree holds untouched.
  if (before == after) return;
  // Stands in for an absent side, so that adding and clearing run through the same member
  // comparisons.
  const PrintHeaderFooter none;
  const PrintHeaderFooter& old = before ? *before : none;
  const PrintHeaderFooter& now = after ? *after : none;
  // Made even when the settings are being cleared; the test at the end takes it out again if
  // nothing is left in it.
  pugi::xml_node element = pageSetupElement(worksheet, "headerFooter");
  writeHeaderFooterText(element, "oddHeader", old.oddHeader, now.oddHeader);
  writeHeaderFooterText(element, "oddFooter", old.oddFooter, now.oddFooter);
  writeHeaderFooterText(element, "evenHeader", old.evenHeader, now.evenHeader);
  writeHeaderFooterText(element, "evenFooter", old.evenFooter, now.evenFooter);
  writeHeaderFooterText(element, "firstHeader", old.firstHeader, now.firstHeader);
  writeHeaderFooterText(element, "firstFooter", old.firstFooter, now.firstFooter);
  // A set flag is written when it changed or when its attribute is missing. An unset one is
  // cleared only if it was set before, so with both unset an attribute in the file is left alone.
  const auto flag = [&](std::string_view name, const std::optional<bool>& was, const std::optional<bool>& is) {
    if (is) {
      if (is != was || !attributeNode(element, name)) pageSetupSetFlag(element, name, *is);
    } else if (was) {
      setAttributeValue(element, name, std::nullopt);
    }
  };
  flag("differentOddEven", old.differentOddEven, now.differentOddEven);
  flag("differentFirst", old.differentFirst, now.differentFirst);
  flag("scaleWithDoc", old.scaleWithDocument, now.scaleWithDocument);
  flag("alignWithMargins", old.alignWithMargins, now.alignWithMargins);
  bool hasChild = false;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) hasChild = true;
  // An attribute or child element that remains, even one not handled here, keeps the element.
  if (!hasChild && !element.first_attribute()) worksheet.remove_child(element);
}

}  // namespace

std::string headerFooterElementText(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  // Runs one step past the end so that the last stretch is flushed too. Newlines and tabs are
  // copied as they are, and just the text between them is encoded: "A\nB" encodes "A" at i = 1,
  // adds the newline, and encodes "B" at i = 3.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\t') continue;
    out += encodeEscapedText(text.substr(start, i - start));
    if (i < text.size()) out += text[i];
    start = i + 1;
  }
  return out;
}

// Rebuilds the break list in the order of `current`, reusing the old `brk` element of the same id
// so that its other attributes survive. With old ids 10 and 20 and new breaks 20 and 30, 20 is
// copied back, 30 is made new and 10 is dropped.
void writePageBreaks(std::string_view elementName, const std::vector<PrintBreak>& baseline,
                     const std::vector<PrintBreak>& current, bool noBaseline, pugi::xml_node worksheet) {
  if (!noBaseline && baseline == current) return;
  pugi::xml_node element = pageSetupElement(worksheet, elementName);
  std::vector<pugi::xml_node> kept;
  // Holds copies of the old breaks, since removing a node from the worksheet destroys it. The
  // handles in `kept` point in here.
  pugi::xml_document holder;
  for (const pugi::xml_node& item : childElements(element, "brk")) {
    kept.push_back(holder.append_copy(item));
    element.remove_child(item);
  }
  std::int64_t manual = 0;
  for (const PrintBreak& item : current) {
    const std::string id = std::to_string(item.id);
    pugi::xml_node made;
    for (pugi::xml_node& candidate : kept) {
      if (candidate && xmlAttributeString("id", candidate) == std::optional<std::string>(id)) {
        made = element.append_copy(candidate);
        // A reused break is struck out, so a second break with the same id takes another old
        // element or a new one.
        candidate = pugi::xml_node();
        break;
      }
    }
    if (!made) made = appendChildElement(element, "brk");
    pageSetupSetText(made, "id", id);
    pageSetupSetInteger(made, "min", item.minimum);
    pageSetupSetInteger(made, "max", item.maximum);
    pageSetupSetFlag(made, "man", item.manual);
    if (item.manual) ++manual;
  }
  // Both counts are rewritten with the list: `count` covers the whole list and `manualBreakCount`
  // the manual ones.
  pageSetupSetInteger(element, "count", static_cast<std::int64_t>(current.size()));
  pageSetupSetInteger(element, "manualBreakCount", manual);
  // An empty list leaves no element behind, including one that was in the tree before.
  if (current.empty()) worksheet.remove_child(element);
}

Outcome<void> writePageSetup(const std::optional<SheetPrintSettings>& baseline,
                             const std::optional<SheetPrintSettings>& current, pugi::xml_node worksheet) {
  // No current settings means there is nothing to write, and the tree keeps what it has.
  if (!current) return {};
  if (baseline == current) return {};
  // Comes before the first edit, so refused settings leave the tree unchanged.
  if (Outcome<void> valid = validatePrintSettings(*current); !valid) return valid.error();
  const SheetPrintSettings& now = *current;
  const SheetPrintSettings* old = baseline ? &*baseline : nullptr;
  // Takes a pointer to a member and compares it on both sides. With no baseline it is true for
  // whichever member is asked about.
  const auto changed = [&](auto member) { return !old || old->*member != now.*member; };

  if (changed(&SheetPrintSettings::paper)) {
    pugi::xml_node setup = pageSetupElement(worksheet, "pageSetup");
    pageSetupSetInteger(setup, "paperSize", now.paper);
    // The explicit width and height belong to the previous paper, so they are cleared together
    // with the new size.
    setAttributeValue(setup, "paperWidth", std::nullopt);
    setAttributeValue(setup, "paperHeight", std::nullopt);
  }
  if (changed(&SheetPrintSettings::landscape))
    pageSetupSetText(pageSetupElement(worksheet, "pageSetup"), "orientation", now.landscape ? "landscape" : "portrait");

  const std::array<std::pair<std::string_view, double SheetPrintSettings::*>, 6> margins = {
      std::pair{std::string_view("left"), &SheetPrintSettings::left},   {"right", &SheetPrintSettings::right},
      {"top", &SheetPrintSettings::top},     {"bottom", &SheetPrintSettings::bottom},
      {"header", &SheetPrintSettings::header}, {"footer", &SheetPrintSettings::footer}};
  // The table serves twice: here for changed margins, then to fill gaps. If just the left one
  // changes on a sheet without `pageMargins`, this creates the element with `left` and the next
  // loop adds the other five from the current settings.
  for (const auto& [name, member] : margins)
    if (changed(member)) pageSetupSetReal(pageSetupElement(worksheet, "pageMargins"), name, now.*member);
  // The format requires all six margins once the element exists.
  if (pugi::xml_node marginElement = firstChildElement(worksheet, "pageMargins"))
    for (const auto& [name, member] : margins)
      if (!attributeNode(marginElement, name)) pageSetupSetReal(marginElement, name, now.*member);

  if (changed(&SheetPrintSettings::scale)) pageSetupSetInteger(pageSetupElement(worksheet, "pageSetup"), "scale", now.scale);
  if (changed(&SheetPrintSettings::fitWidth))
    pageSetupSetInteger(pageSetupElement(worksheet, "pageSetup"), "fitToWidth", now.fitWidth);
  if (changed(&SheetPrintSettings::fitHeight))
    pageSetupSetInteger(pageSetupElement(worksheet, "pageSetup"), "fitToHeight", now.fitHeight);
  if (changed(&SheetPrintSettings::acrossFirst))
    pageSetupSetText(pageSetupElement(worksheet, "pageSetup"), "pageOrder", now.acrossFirst ? "overThenDown" : "downThenOver");
  // This switch sits under `sheetPr`, apart from the `fitToWidth` and `fitToHeight` numbers on
  // `pageSetup`, which are written whether or not it is on.
  if (changed(&SheetPrintSettings::fit)) {
    pugi::xml_node properties = pageSetupElement(worksheet, "sheetPr");
    pageSetupSetFlag(findOrCreateChildInOrder(properties, "pageSetUpPr", kPageSetupSheetPrOrder), "fitToPage", now.fit);
  }
  const std::array<std::pair<std::string_view, bool SheetPrintSettings::*>, 4> options = {
      std::pair{std::string_view("horizontalCentered"), &SheetPrintSettings::centered},
      {"verticalCentered", &SheetPrintSettings::verticallyCentered},
      {"gridLines", &SheetPrintSettings::gridLines},
      {"headings", &SheetPrintSettings::headings}};
  for (const auto& [name, member] : options)
    if (changed(member)) pageSetupSetFlag(pageSetupElement(worksheet, "printOptions"), name, now.*member);
  // The number and its switch are written together, so a change to either brings both attributes
  // in line.
  if (changed(&SheetPrintSettings::firstPageNumber) || changed(&SheetPrintSettings::useFirstPageNumber)) {
    pugi::xml_node setup = pageSetupElement(worksheet, "pageSetup");
    if (now.firstPageNumber) pageSetupSetInteger(setup, "firstPageNumber", *now.firstPageNumber);
    else setAttributeValue(setup, "firstPageNumber", std::nullopt);
    pageSetupSetOptionalFlag(setup, "useFirstPageNumber", now.useFirstPageNumber);
  }
  writeHeaderFooter(old ? old->headerFooter : std::nullopt, now.headerFooter, worksheet);
  // A missing baseline is passed as an empty list, which would equal an empty current list and
  // skip the write. `!old` forces it, so breaks already in the tree are replaced or cleared.
  writePageBreaks("rowBreaks", old ? old->rowBreaks : std::vector<PrintBreak>{}, now.rowBreaks, !old, worksheet);
  writePageBreaks("colBreaks", old ? old->columnBreaks : std::vector<PrintBreak>{}, now.columnBreaks, !old, worksheet);
  return {};
}

}  // namespace tarnell
