// CONVERT: a number from one unit to another of the same category, by a fixed table of units,
// decimal and binary prefixes, and five temperature scales converted through kelvins.
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "functions/math/math_support.h"
#include "functions/bodies.h"
#include "functions/context.h"

namespace vantrel::functions {
namespace {

// A name and what one of it is worth in its table's base unit, the entry with factor 1. The prefix
// table uses the same type, the factor there being the multiplier.
struct Unit {
  std::string_view name;
  double factor;
};

// A pointer and a count let tables of different lengths sit in one array. The tables are constants
// at namespace scope, so the pointers and views stay valid for the whole run.
struct Category {
  std::string_view name;
  const Unit* units;
  std::size_t count;
};

// Factors are in grams. Several names may share a factor and are then interchangeable. One "lbm"
// in "ozm" is 453.59237 / 28.349523125 = 16.
constexpr Unit kWeight[] = {{"g", 1},
                            {"sg", 14593.9029372064},
                            {"lbm", 453.59237},
                            {"u", 1.660538782e-24},
                            {"ozm", 28.349523125},
                            {"grain", 0.06479891},
                            {"cwt", 45359.237},
                            {"shweight", 45359.237},
                            {"uk_cwt", 50802.34544},
                            {"lcwt", 50802.34544},
                            {"stone", 6350.29318},
                            {"ton", 907184.74},
                            {"brton", 1016046.9088},
                            {"LTON", 1016046.9088},
                            {"uk_ton", 1016046.9088}};
// Factors are in metres, so one "mi" in "ft" is 1609.344 / 0.3048 = 5280.
constexpr Unit kDistance[] = {{"m", 1},
                              {"mi", 1609.344},
                              {"Nmi", 1852},
                              {"in", 0.0254},
                              {"ft", 0.3048},
                              {"yd", 0.9144},
                              {"ang", 1e-10},
                              {"ell", 1.143},
                              {"ly", 9460730472580800},
                              {"parsec", 3.08567758128155e16},
                              {"pc", 3.08567758128155e16},
                              {"Picapt", 0.000352777777777778},
                              {"Pica", 0.000352777777777778},
                              {"pica", 0.00423333333333333},
                              {"survey_mi", 1609.34721869444}};
// Factors are in seconds: one "day" in "hr" is 86400 / 3600 = 24. None of these names is in
// kPrefixable, so "ms" resolves to nothing.
constexpr Unit kTime[] = {{"yr", 31557600}, {"day", 86400}, {"d", 86400}, {"hr", 3600},
                          {"mn", 60},       {"min", 60},    {"sec", 1},   {"s", 1}};
// Factors are in pascals. Names are compared exactly, case included, so "Pa" and "p" need separate
// entries.
constexpr Unit kPressure[] = {{"Pa", 1},         {"p", 1},        {"atm", 101325},
                              {"at", 101325},    {"mmHg", 133.322}, {"psi", 6894.75729316836},
                              {"Torr", 133.322368421053}};
constexpr Unit kForce[] = {{"N", 1}, {"dyn", 1e-5}, {"dy", 1e-5}, {"lbf", 4.4482216152605}, {"pond", 0.00980665}};
// Factors are in joules. "kWh" needs no entry: resolve splits it into "k" and "Wh", giving 1000 *
// 3600 = 3600000.
constexpr Unit kEnergy[] = {{"J", 1},
                            {"e", 1e-7},
                            {"c", 4.184},
                            {"cal", 4.1868},
                            {"eV", 1.602176487e-19},
                            {"ev", 1.602176487e-19},
                            {"HPh", 2684519.53769617},
                            {"hh", 2684519.53769617},
                            {"Wh", 3600},
                            {"wh", 3600},
                            {"flb", 1.3558179483314},
                            {"BTU", 1055.05585262},
                            {"btu", 1055.05585262}};
constexpr Unit kPower[] = {{"HP", 745.69987158227}, {"h", 745.69987158227}, {"PS", 735.49875}, {"W", 1}, {"w", 1}};
constexpr Unit kMagnetism[] = {{"T", 1}, {"ga", 0.0001}};
// Factors are in cubic metres. The forms with and without "^" are separate entries, and both must
// be kept equal when one is changed.
constexpr Unit kVolume[] = {{"tsp", 4.92892159375e-6},
                            {"tspm", 5e-6},
                            {"tbs", 1.478676478125e-5},
                            {"oz", 2.95735295625e-5},
                            {"cup", 0.0002365882365},
                            {"pt", 0.000473176473},
                            {"us_pt", 0.000473176473},
                            {"uk_pt", 0.00056826125},
                            {"qt", 0.000946352946},
                            {"uk_qt", 0.0011365225},
                            {"gal", 0.003785411784},
                            {"uk_gal", 0.00454609},
                            {"l", 0.001},
                            {"L", 0.001},
                            {"lt", 0.001},
                            {"ang3", 1e-30},
                            {"ang^3", 1e-30},
                            {"barrel", 0.158987294928},
                            {"bushel", 0.03523907016688},
                            {"ft3", 0.028316846592},
                            {"ft^3", 0.028316846592},
                            {"in3", 1.6387064e-5},
                            {"in^3", 1.6387064e-5},
                            {"ly3", 8.46786664623715e47},
                            {"ly^3", 8.46786664623715e47},
                            {"m3", 1},
                            {"m^3", 1},
                            {"mi3", 4168181825.44058},
                            {"mi^3", 4168181825.44058},
                            {"yd3", 0.764554857984},
                            {"yd^3", 0.764554857984},
                            {"Nmi3", 6352182208},
                            {"Nmi^3", 6352182208},
                            {"Picapt3", 4.39039566186557e-11},
                            {"Picapt^3", 4.39039566186557e-11},
                            {"Pica3", 4.39039566186557e-11},
                            {"Pica^3", 4.39039566186557e-11},
                            {"GRT", 2.8316846592},
                            {"regton", 2.8316846592},
                            {"MTON", 1.13267386368}};
// Factors are in square metres: one "ha" in "ar" is 10000 / 100 = 100.
constexpr Unit kArea[] = {{"uk_acre", 4046.8564224},
                          {"us_acre", 4046.87260987425},
                          {"ang2", 1e-20},
                          {"ang^2", 1e-20},
                          {"ar", 100},
                          {"ft2", 0.09290304},
                          {"ft^2", 0.09290304},
                          {"ha", 10000},
                          {"in2", 0.00064516},
                          {"in^2", 0.00064516},
                          {"ly2", 8.95054210748189e31},
                          {"ly^2", 8.95054210748189e31},
                          {"m2", 1},
                          {"m^2", 1},
                          {"Morgen", 2500},
                          {"mi2", 2589988.110336},
                          {"mi^2", 2589988.110336},
                          {"Nmi2", 3429904},
                          {"Nmi^2", 3429904},
                          {"Picapt2", 1.24452160493827e-7},
                          {"Pica2", 1.24452160493827e-7},
                          {"Pica^2", 1.24452160493827e-7},
                          {"Picapt^2", 1.24452160493827e-7},
                          {"yd2", 0.83612736},
                          {"yd^2", 0.83612736}};
// The bit is the base, so "kibyte" comes to 1024 * 8 = 8192.
constexpr Unit kInformation[] = {{"bit", 1}, {"byte", 8}};
// Factors are in metres per second. A prefix applies to the whole name, so "km/h" is "k" before
// "m/h": 1000 * 0.000277777777777778, or about 0.2778.
constexpr Unit kSpeed[] = {{"admkn", 0.514773333333333}, {"kn", 0.514444444444444}, {"m/h", 0.000277777777777778},
                           {"m/hr", 0.000277777777777778}, {"m/s", 1}, {"m/sec", 1}, {"mph", 0.44704}};
// A factor cannot express scales with different zero points, so these are all 1 and to_kelvin and
// from_kelvin do the conversion. The factor still carries a prefix, as in "mK", where it becomes
// 0.001.
constexpr Unit kTemperature[] = {{"C", 1}, {"cel", 1}, {"F", 1}, {"fah", 1}, {"K", 1}, {"kel", 1}, {"Rank", 1}, {"Reau", 1}};

// N is deduced from the array, so the count follows the table when units are added or removed.
template <std::size_t N>
constexpr Category category(std::string_view name, const Unit (&units)[N]) {
  return {name, units, N};
}

constexpr Category kCategories[] = {
    category("weight", kWeight),         category("distance", kDistance),   category("time", kTime),
    category("pressure", kPressure),     category("force", kForce),         category("energy", kEnergy),
    category("power", kPower),           category("magnetism", kMagnetism), category("volume", kVolume),
    category("area", kArea),             category("information", kInformation), category("speed", kSpeed),
    category("temperature", kTemperature)};

// Case separates some entries: "M" is 1e6 and "m" is 1e-3. The hexadecimal literals are exact
// powers of two, 0x1p10 being 1024.
constexpr Unit kPrefixes[] = {{"Y", 1e24},  {"Z", 1e21},  {"E", 1e18},  {"P", 1e15},  {"T", 1e12},  {"G", 1e9},
                              {"M", 1e6},   {"k", 1e3},   {"h", 100},   {"da", 10},   {"e", 10},    {"d", 0.1},
                              {"c", 0.01},  {"m", 1e-3},  {"u", 1e-6},  {"n", 1e-9},  {"p", 1e-12}, {"f", 1e-15},
                              {"a", 1e-18}, {"z", 1e-21}, {"y", 1e-24}, {"Yi", 0x1p80}, {"Zi", 0x1p70}, {"Ei", 0x1p60},
                              {"Pi", 0x1p50}, {"Ti", 0x1p40}, {"Gi", 0x1p30}, {"Mi", 0x1p20}, {"ki", 0x1p10}};

// Only these names accept a prefix, and each must be spelled exactly as in its unit table. A unit
// added above takes no prefix until it is listed here too.
constexpr std::string_view kPrefixable[] = {
    "Pa", "p",  "atm", "at",  "mmHg", "g",   "u",  "m",   "ang", "ly",  "parsec", "pc",    "ang2",
    "ang^2", "ar", "m2", "m^2", "N",  "dyn", "dy", "pond", "J",  "e",   "c",      "cal",   "eV",
    "ev",  "Wh", "wh",  "W",   "w",    "T",   "ga", "uk_pt", "l", "L",  "lt",     "ang3",  "ang^3",
    "m3",  "m^3", "bit", "byte", "m/h", "m/hr", "m/s", "m/sec", "mph", "K", "kel"};

bool contains(std::span<const std::string_view> names, std::string_view name) {
  for (const std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

bool is_unit_name(std::string_view text) {
  for (const Category& c : kCategories) {
    for (std::size_t i = 0; i < c.count; ++i) {
      if (c.units[i].name == text) return true;
    }
  }
  return false;
}

std::optional<double> prefix_factor(std::string_view prefix) {
  for (const Unit& p : kPrefixes) {
    if (p.name == prefix) return p.factor;
  }
  return std::nullopt;
}

// The views point into the constant tables and not into the text being resolved, so a result may
// outlive that text. The factor already includes the prefix.
struct Resolved {
  std::string_view category;
  std::string_view unit;
  double factor = 1;
};

// Tries each unit name as the ending of the text and takes whatever stands before it as the
// prefix. The search does not stop at a hit, so the last match in table order stands.
std::optional<Resolved> resolve(std::string_view text) {
  std::optional<Resolved> found;
  for (const Category& c : kCategories) {
    for (std::size_t i = 0; i < c.count; ++i) {
      const Unit& u = c.units[i];
      // The length is compared first because the subtraction is unsigned: for a text shorter than
      // the name it would wrap to a huge position and substr would throw.
      if (text.size() < u.name.size() || text.substr(text.size() - u.name.size()) != u.name) continue;
      const std::string_view prefix = text.substr(0, text.size() - u.name.size());
      if (prefix.empty()) {
        found = Resolved{c.name, u.name, u.factor};
        continue;
      }
      const std::optional<double> p = prefix_factor(prefix);
      // A text that is itself a unit name is never split, whatever the table order. "pc" is the
      // distance unit; without the last test the later energy table would replace it with prefix
      // "p" on "c".
      if (!p || !contains(kPrefixable, u.name) || is_unit_name(text)) continue;
      double multiplier = *p;
      // The prefix belongs to the length, so it is cubed for cubic units and squared for areas:
      // "km3" is 1000 cubed, 1e9, and "km2" is 1e6. "ar" and the litre names are not powers of a
      // length and take the prefix once, so "ml" is 0.001 * 0.001 = 1e-6.
      if (u.name == "ang3" || u.name == "ang^3" || u.name == "m3" || u.name == "m^3") multiplier = *p * (*p * *p);
      else if (c.name == "area" && u.name != "ar") multiplier = *p * *p;
      found = Resolved{c.name, u.name, multiplier * u.factor};
    }
  }
  return found;
}

// Shifts the zero point and scales the degree: 212 "F" gives 671.67 * 5/9 = 373.15, and 80 "Reau"
// gives 100 + 273.15 = 373.15. The names left over, "K" and "kel", are kelvins already and pass
// unchanged.
double to_kelvin(std::string_view scale, double v) {
  if (scale == "C" || scale == "cel") return v + 273.15;
  if (scale == "F" || scale == "fah") return (v + 459.67) * 0.5555555555555556;
  if (scale == "Rank") return v * 5 / 9;
  if (scale == "Reau") return v * 5 * 0.25 + 273.15;
  return v;
}

// The inverse of to_kelvin, with the steps in reverse order: 373.15 to "F" is 671.67 - 459.67 =
// 212. A new scale needs a branch in both functions, or it is treated as kelvins.
double from_kelvin(std::string_view scale, double k) {
  if (scale == "C" || scale == "cel") return k - 273.15;
  if (scale == "F" || scale == "fah") return k * 9 / 5 - 459.67;
  if (scale == "Rank") return k * 9 / 5;
  if (scale == "Reau") return (k - 273.15) * 4 / 5;
  return k;
}

}  // namespace

CalcValue fn_convert(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  // The arguments are read in order and the first error is returned, so a bad number is reported
  // before a bad unit. All three nodes must be present.
  const Arg<double> number = number_argument(model, arguments[0], cell);
  if (!number) return number.error();
  const Arg<std::string> from_text = string_argument(model, arguments[1], cell);
  if (!from_text) return from_text.error();
  const Arg<std::string> to_text = string_argument(model, arguments[2], cell);
  if (!to_text) return to_text.error();
  const std::optional<Resolved> from = resolve(*from_text);
  const std::optional<Resolved> to = resolve(*to_text);
  // One known and one unknown unit count as different units; two unknown ones pass this test and
  // are reported below. The `from &&` guard is enough for `to` as well, since by then both have a
  // value or neither does.
  if (from.has_value() != to.has_value() || (from && from->category != to->category))
    return CalcValue::error(ErrorKind::NA, "Different units", cell);
  if (!from) return CalcValue::error(ErrorKind::NA, "Unit not found", cell);
  // Through the base unit: 2.5 "ft" to "in" is 2.5 * 0.3048 / 0.0254 = 30.
  if (from->category != "temperature") return math::finite_number(*number * from->factor / to->factor, cell);
  // The source prefix is applied before the zero point is shifted and the target prefix after it
  // is shifted back. 300000 "mK" becomes 300 kelvins and then 26.85 "C"; scaling at any other
  // point would scale the offset too.
  const double kelvins = to_kelvin(from->unit, *number * from->factor);
  return math::finite_number(from_kelvin(to->unit, kelvins) / to->factor, cell);
}

}  // namespace vantrel::functions
