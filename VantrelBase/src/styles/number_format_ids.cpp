#include "styles/number_format_ids.h"

#include <array>

#include "base/result.h"

namespace vantrel::number_format {
namespace {

constexpr std::string_view kGeneral = "general";

// Stored exactly as written into and read from packages: "general" in lower case, a literal
// "$" in the currency formats.
constexpr std::array<BuiltinFormat, kBuiltinFormatCount> kBuiltinFormats = {{
    {kGeneral},
    {"0"},
    {"0.00"},
    {"#,##0"},
    {"#,##0.00"},
    {"$#,##0_);($#,##0)"},
    {"$#,##0_);[Red]($#,##0)"},
    {"$#,##0.00_);($#,##0.00)"},
    {"$#,##0.00_);[Red]($#,##0.00)"},
    {"0%"},
    {"0.00%"},  // 10
    {"0.00E+00"},
    {"# ?/?"},
    {R"(# ??/??)"},
    {"mm-dd-yy"},
    {"d-mmm-yy"},
    {"d-mmm"},
    {"mmm-yy"},
    {"h:mm AM/PM"},
    {"h:mm:ss AM/PM"},
    {"h:mm"},  // 20
    {"h:mm:ss"},
    {"m/d/yy h:mm"},
    {kGeneral},  // 23 to 36 have no code of their own
    {kGeneral},
    {kGeneral},
    {kGeneral},
    {kGeneral},
    {kGeneral},
    {kGeneral},
    {kGeneral},  // 30
    {kGeneral},
    {kGeneral},
    {kGeneral},
    {kGeneral},
    {kGeneral},
    {kGeneral},
    {"#,##0_);(#,##0)"},
    {"#,##0_);[Red](#,##0)"},
    {"#,##0.00_);(#,##0.00)"},
    {"#,##0.00_);[Red](#,##0.00)"},  // 40
    {R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))"},
    {R"(_("$"* #,##0_);_("$"* \(#,##0\);_("$"* "-"_);_(@_))"},
    {R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))"},
    {R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))"},
    {"mm:ss"},  // 45: minutes and seconds
    {"[h]:mm:ss"},
    {"mm:ss.0"},  // 47: minutes, seconds and tenths
    {"##0.0E+0"},
    {"@"},
}};

}  // namespace

std::optional<BuiltinFormat> builtin_format(std::int32_t id) {
  if (id < 0 || id >= kBuiltinFormatCount) return std::nullopt;
  return kBuiltinFormats[static_cast<std::size_t>(id)];
}

std::optional<std::int32_t> builtin_format_id(std::string_view code) {
  for (std::size_t id = 0; id < kBuiltinFormats.size(); ++id)
    if (kBuiltinFormats[id].code == code) return static_cast<std::int32_t>(id);
  return std::nullopt;
}

std::string format_code_of_id(std::int32_t id, const std::vector<NumberFormatEntry>& custom_formats) {
  for (const NumberFormatEntry& entry : custom_formats)
    if (entry.id == id) return entry.code;
  if (id >= kBuiltinFormatCount) return std::string(kGeneral);
  if (id < 0) engine_stop("The style tables refer to the missing number format " + std::to_string(id) + ".");
  return std::string(kBuiltinFormats[static_cast<std::size_t>(id)].code);
}

}  // namespace vantrel::number_format
