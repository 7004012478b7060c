#include "printing/PrintJobContext.h"

#include "package-reader/ColorParsing.h"
#include "package-reader/StylesImport.h"
#include "package/ExcelArchive.h"
#include "package/XmlElements.h"

namespace tarnell {
namespace {

std::optional<std::string> printJobThemeFont(pugi::xml_node root, std::string_view which) {
  const std::vector<pugi::xml_node> schemes = descendantElements(root, "fontScheme");
  if (schemes.empty()) return std::nullopt;
  const pugi::xml_node font = firstChildElement(schemes.front(), which);
  const pugi::xml_node latin = font ? firstChildElement(font, "latin") : pugi::xml_node();
  if (!latin) return std::nullopt;
  return xmlAttributeString("typeface", latin);
}

}  // namespace

Outcome<PrintHeaderContext> makePrintHeaderContext(const Workbook& book, const Sheet& sheet,
                                                   const std::optional<std::string>& filePath,
                                                   std::chrono::system_clock::time_point now) {
  PrintHeaderContext context;
  context.sheetName = sheet.name;
  context.filePath = filePath;
  context.now = now;
  context.theme = defaultThemePalette();
  if (!book.source || book.source->archive.size() == 0) return context;
  // The theme is read from the package bytes the workbook already holds: no copy of the
  // workbook ever lands in a shared folder.
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(book.source->archive.shared());
  if (!archive) return archive.error();
  if (!archive->hasPart(kThemePartPath)) return context;
  Outcome<XmlDocument> theme = archive->xmlDocument(kThemePartPath);
  if (!theme) return theme.error();
  const pugi::xml_node root = theme->root();
  context.theme = readThemePalette(root);
  if (std::optional<std::string> body = printJobThemeFont(root, "minorFont"); body && !body->empty()) context.bodyFont = *body;
  if (std::optional<std::string> heading = printJobThemeFont(root, "majorFont"); heading && !heading->empty())
    context.headingFont = *heading;
  return context;
}

std::vector<std::string> initialPrintWarnings(const Sheet& sheet) {
  std::vector<std::string> warnings;
  if (sheet.printSettings) {
    warnings = sheet.printSettings->previewWarnings;
    if (!sheet.printSettings->pageSize()) appendHeaderFooterWarning(kUnknownPaperWarning, warnings);
  }
  // Charts and pictures are printed; drawing objects the model does not hold (shapes, text
  // boxes) are not, and the sheet says so once.
  if (sheet.drawingUnmodeledCount.value_or(0) > 0) warnings.emplace_back(kUnsupportedDrawingsWarning);
  return warnings;
}

}  // namespace tarnell
