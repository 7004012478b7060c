/*
 * Carries rewritten chart formulas into chart parts by splicing text, so the markup around them is
 * copied and not serialized again. writeKeptChartFormulas pairs a sheet's kept records with those
 * of the sheet as read by part path, and passes a part's bytes on when the two formula lists
 * differ. spliceChartFormulas walks the tags once and matches formulas to elements by position
 * alone. It gives nothing back when the count or shape does not fit, and the caller turns that
 * into a PackageWriteError before writing that part.
 */
#include "package-writer/KeptChartParts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "package-writer/PartAccess.h"
#include "package-writer/PlainMarkup.h"
#include "platform/FileAccess.h"

namespace tarnell {

namespace {

// The end (one past '>') of the tag opened at `at`, quotes respected; npos when unclosed.
std::size_t tagEnd(std::string_view text, std::size_t at) {
  // Holds the quote character that opened the current attribute value, or 0 outside one. In <a
  // b="x>y"> the first '>' is passed over, and an apostrophe inside double quotes closes nothing.
  char quote = 0;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

std::vector<std::string> recordFormulas(const KeptChartFormulas& kept) {
  std::vector<std::string> formulas;
  const nlohmann::json& record = kept.json();
  if (!record.is_object() || !record.contains("formulas") || !record["formulas"].is_array()) return formulas;
  // An entry that is not a string becomes an empty text instead of being dropped, because the
  // splice matches by index and later formulas would otherwise shift by one.
  for (const nlohmann::json& formula : record["formulas"]) formulas.push_back(formula.is_string() ? formula.get<std::string>() : "");
  return formulas;
}

std::string recordPart(const KeptChartFormulas& kept) {
  const nlohmann::json& record = kept.json();
  if (!record.is_object() || !record.contains("part") || !record["part"].is_string()) return {};
  return record["part"].get<std::string>();
}

}  // namespace

std::optional<std::string> spliceChartFormulas(std::string_view part, const std::vector<std::string>& formulas) {
  std::string out;
  out.reserve(part.size() + 64);
  std::size_t copied = 0;
  std::size_t index = 0;
  std::size_t at = 0;
  const auto skipTo = [&](std::string_view end, std::size_t from) {
    const std::size_t found = part.find(end, from);
    return found == std::string_view::npos ? std::string_view::npos : found + end.size();
  };
  while ((at = part.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = part.substr(at);
    std::size_t next = std::string_view::npos;
    // Comments, CDATA sections and processing instructions are jumped over whole, so tag-like text
    // inside them is not counted as a formula element.
    if (rest.starts_with("<!--")) next = skipTo("-->", at + 4);
    else if (rest.starts_with("<![CDATA[")) next = skipTo("]]>", at + 9);
    else if (rest.starts_with("<?")) next = skipTo("?>", at + 2);
    else next = tagEnd(part, at);
    if (next == std::string_view::npos) return std::nullopt;
    if (rest.size() < 2 || rest[1] == '/' || rest[1] == '!' || rest[1] == '?') {
      at = next;
      continue;
    }
    std::size_t nameEnd = at + 1;
    while (nameEnd < next && part[nameEnd] != ' ' && part[nameEnd] != '\t' && part[nameEnd] != '\r' &&
           part[nameEnd] != '\n' && part[nameEnd] != '/' && part[nameEnd] != '>')
      ++nameEnd;
    const std::string_view name = part.substr(at + 1, nameEnd - at - 1);
    const std::size_t colon = name.find(':');
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    if (local != "f") {
      at = next;
      continue;
    }
    // The part has more formula elements than there are formulas.
    if (index >= formulas.size()) return std::nullopt;
    std::string text;
    writePlainMarkupText(formulas[index++], false, text);
    if (part[next - 2] == '/') {
      // An empty formula element written as one tag.
      out.append(part.substr(copied, at - copied));
      // Opens the single tag up and keeps its attributes: with the formula A1, <c:f/> becomes
      // <c:f>A1</c:f>.
      out += "<" + std::string(name) + std::string(part.substr(nameEnd, next - 2 - nameEnd)) + ">" + text + "</" +
             std::string(name) + ">";
      copied = at = next;
      continue;
    }
    const std::string closing = "</" + std::string(name) + ">";
    const std::size_t end = part.find(closing, next);
    // Any markup between the tags, even a comment, refuses the part, since replacing the text
    // would drop it.
    if (end == std::string_view::npos || part.substr(next, end - next).find('<') != std::string_view::npos)
      return std::nullopt;
    out.append(part.substr(copied, next - copied));
    out += text;
    // Copying resumes at the closing tag, which goes out with the next stretch, while the search
    // resumes after it.
    copied = end;
    at = end + closing.size();
  }
  // Formulas left over mean the positions cannot be relied on, so a partly matched result is
  // discarded.
  if (index != formulas.size()) return std::nullopt;
  out.append(part.substr(copied));
  return out;
}

void writeKeptChartFormulas(const Sheet& sheet, const Sheet* asRead, const std::filesystem::path& folder) {
  if (!sheet.keptChartFormulas || !asRead || !asRead->keptChartFormulas) return;
  if (sheet.keptChartFormulas == asRead->keptChartFormulas) return;
  for (const KeptChartFormulas& kept : *sheet.keptChartFormulas) {
    const std::string path = recordPart(kept);
    const std::vector<std::string> formulas = recordFormulas(kept);
    bool changed = false;
    bool found = false;
    for (const KeptChartFormulas& original : *asRead->keptChartFormulas)
      if (recordPart(original) == path) {
        found = true;
        changed = recordFormulas(original) != formulas;
      }
    // A record whose path has no counterpart as read is left alone, as there is no earlier list to
    // compare it with.
    if (!found || !changed || path.empty() || !packagePartExists(path, folder)) continue;
    const std::string bytes = loadPackagePartBytes(path, folder);
    const std::optional<std::string> spliced = spliceChartFormulas(bytes, formulas);
    if (!spliced) throw PackageWriteError(std::string(kChartFormulasUnwritable));
    orThrow(writeFileInside(folder, packagePartPath(path, folder), *spliced));
  }
}

}  // namespace tarnell
