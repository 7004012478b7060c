/*
 * Works out what conditional formats add to the cells of each sheet and stores it in
 * model.conditional_results. A sheet's rules are taken in priority order, their ranges are read
 * from text, and apply_rule tests the covered cells according to the rule's kind. Rules that need
 * statistics collect them with range_numbers and turn their limits into numbers with
 * threshold_value; formula limits and expression rules share parse_rule_formula. Matches end in
 * record_result, which appends to the cell's list, so the order of the rules decides the order of
 * the results.
 */
#include "conditional/conditional_formats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "colors/colors.h"
#include "expressions/lexer/ranges.h"
#include "expressions/text.h"
#include "formatter/dates.h"
#include "formatter/decimal_digits.h"
#include "functions/date_time/date_time.h"
#include "language/language.h"
#include "common/utf8.h"
#include "locale/locale.h"
#include "model/model.h"
#include "model/stored_reading.h"
#include "base/text_case.h"
#include "common/number_text.h"

namespace vantrel::conditional_formatting {
namespace {

// One rectangle of a rule's ranges, corners in order.
struct RuleRange {
  std::int32_t first_row, first_column, last_row, last_column;
};

void record_result(Model& model, std::uint32_t sheet, std::int32_t row, std::int32_t column, ConditionalResult result,
                   bool exclusive);
double threshold_value(Model& model, const RuleThreshold& threshold, const std::vector<double>& numbers,
                       std::uint32_t sheet);
std::optional<double> evaluate_formula_text(Model& model, std::string_view text, std::uint32_t sheet);
std::vector<RuleRange> read_ranges(std::string_view sqref);
std::vector<double> range_numbers(const Model& model, std::uint32_t sheet, const std::vector<RuleRange>& ranges);

constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52

// The workbook theme's colours by spreadsheet theme index (lt1, dk1, lt2, dk2, accent1 to
// accent6, hlink, folHlink); a request carries no theme, so the default one stands.
constexpr const char* kThemeColors[12] = {"#FFFFFF", "#000000", "#E7E6E6", "#44546A", "#4472C4", "#ED7D31",
                                          "#A5A5A5", "#FFC000", "#5B9BD5", "#70AD47", "#0563C1", "#954F72"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

struct Cell {
  std::int32_t row, column;
};

// Lists cells row by row, one rectangle after another; the duplicate test pairs cells with their
// keys by position in this list.
std::vector<Cell> rule_cells(const std::vector<RuleRange>& ranges) {
  std::vector<Cell> cells;
  for (const RuleRange& range : ranges)
    for (std::int32_t r = range.first_row; r <= range.last_row; ++r)
      for (std::int32_t c = range.first_column; c <= range.last_column; ++c) cells.push_back({r, c});
  return cells;
}

// None for a failed read as well as for a value of another type, so the number rules pass over
// text, booleans and blanks. Index 1 is the number alternative of the variant.
std::optional<double> number_at(const Model& model, std::uint32_t sheet, const Cell& cell) {
  Result<CellValue> value = model.get_cell_value(sheet, cell.row, cell.column);
  if (value && value->data.index() == 1) return std::get<1>(value->data);
  return std::nullopt;
}

// Channels run from 0 to 255 and are clamped before the cast, since converting an out-of-range
// double to int is undefined. The two digits come from the high and low four bits: 200 gives 12
// and 8, written C8.
std::string hex_color(std::array<double, 3> channels) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(1, '#');
  for (double channel : channels) {
    const auto v = static_cast<int>(std::clamp(std::round(channel), 0.0, 255.0));
    out += kDigits[v >> 4];
    out += kDigits[v & 15];
  }
  return out;
}

// Changes lightness and keeps hue and saturation: a negative tint scales towards black, a positive
// one moves towards white. #4472C4 has hue 218, saturation 52 and lightness 52 after rounding; a
// tint of 0.4 makes the lightness 52 + 0.4 x 48 = 71.2, rounded to 71, and -0.25 makes it 39.
std::string tinted(std::string_view theme, double tint) {
  const auto rgb = parse_hex_color(theme);
  const double r = rgb[0], g = rgb[1], b = rgb[2];
  const double max = std::max({r, g, b}), min = std::min({r, g, b});
  const double c = (max - min) / 255;
  const double l = (max + min) / 510;
  double s = 0, h = 0;
  // A grey has equal channels, so c is 0 and the hue formula would divide 0 by 0; hue and
  // saturation stay 0.
  if (c != 0) {
    s = c / (2 * std::min(l, 1 - l));
    // The largest channel selects the sector of the hue circle, in degrees; the extra 6 lifts the
    // negative angle that arises when blue exceeds green.
    if (max == r)
      h = 60 * ((g - b) / (255 * c) + (g < b ? 6 : 0));
    else if (max == g)
      h = 60 * ((b - r) / (255 * c) + 2);
    else
      h = 60 * ((r - g) / (255 * c) + 4);
  }
  // Whole percents and degrees are taken before the tint is applied, and the lightness is rounded
  // again after it. Moving either rounding changes the resulting colours.
  const double lp = std::round(100 * l), sp = std::round(100 * s), hp = std::round(h);
  const double light = std::round(tint < 0 ? lp * (1 + tint) : lp + tint * (100 - lp)) / 100;
  if (sp == 0) return hex_color({255 * light, 255 * light, 255 * light});
  const double hue = hp / 360, sat = sp / 100;
  const double q = light < 0.5 ? light * (1 + sat) : light + sat - light * sat;
  const double p = 2 * light - q;
  return hex_color({255 * colors::hue_to_rgb(p, q, hue + 1.0 / 3), 255 * colors::hue_to_rgb(p, q, hue),
                    255 * colors::hue_to_rgb(p, q, hue - 1.0 / 3)});
}

std::string color_text(const RuleColor& color) {
  switch (color.kind) {
    case RuleColor::Kind::Rgb: return color.rgb;
    case RuleColor::Kind::Automatic: return std::string();
    case RuleColor::Kind::Theme: break;
  }
  // A theme index past the table falls back to entry 1. A tint of 0 returns the table's text
  // directly, without the rounding that tinted would bring in.
  const char* theme = color.theme < 12 ? kThemeColors[color.theme] : kThemeColors[1];
  return color.tint == 0 ? std::string(theme) : tinted(theme, color.tint);
}

bool threshold_met(double v, double t, bool inclusive) { return v > t || (inclusive && v == t); }

// The text key of a value for duplicates: none for an empty cell.
std::optional<std::string> duplicate_key(const Model& model, std::uint32_t sheet, const Cell& cell) {
  Result<CellValue> value = model.get_cell_value(sheet, cell.row, cell.column);
  if (!value) return std::nullopt;
  // Numbers, booleans and text share one key space, so the boolean TRUE and the text "True" count
  // as the same value. Text is compared without regard to case.
  switch (value->data.index()) {
    case 1: return number_format::shortest_plain(std::get<1>(value->data));
    case 2: return std::string(std::get<2>(value->data) ? "true" : "false");
    case 3: return text::lower(std::get<3>(value->data));
    default: return std::nullopt;
  }
}

// The inclusive serial interval of a time period, or none when it cannot be formed.
std::optional<std::pair<std::int64_t, std::int64_t>> period_interval(Model& model, const ConditionalFormatRule& rule,
                                                                     std::uint32_t sheet) {
  // Tries a date text first, then a plain number taken as a serial and floored to its day: 45000.7
  // gives 45000.
  auto read_date = [](const std::optional<std::string>& text) -> std::optional<std::int64_t> {
    if (!text) return std::nullopt;
    const std::string_view body = utf8::trim(*text);
    Expected<std::int64_t, std::string> date = date_and_time::parse_datetime_text(body);
    if (date) return *date;
    const std::optional<double> number = number_text::parse_decimal(body);
    if (!number) return std::nullopt;
    return static_cast<std::int64_t>(std::floor(*number));
  };
  // Ops 0 and 1 use the rule's own two dates, put in ascending order; apply_rule reverses the test
  // for op 1. The remaining ops are measured from today.
  if (rule.op <= 1) {
    const auto a = read_date(rule.date1), b = read_date(rule.date2);
    if (!a || !b) return std::nullopt;
    return std::pair{std::min(*a, *b), std::max(*a, *b)};
  }
  const CalcValue now = functions::now_serial(model.timezone, CellReferenceIndex{sheet, 1, 1});
  const auto* serial = now.get_if<CalcValue::Number>();
  if (!serial || !std::isfinite(serial->value)) return std::nullopt;
  // The fraction of a serial is the time of day, so floor leaves today's date.
  const auto today = static_cast<std::int64_t>(std::floor(serial->value));
  Result<CivilDate> date = dates::serial_to_date(today);
  if (!date) return std::nullopt;
  auto month_start = [&](std::int64_t offset) -> std::optional<std::int64_t> {
    // Months are counted as one running number, so offsets cross year ends by themselves: January
    // 2024 is 24288, one less is 24287, which splits into month 12 of 2023.
    std::int64_t index = static_cast<std::int64_t>(date->year) * 12 + (date->month - 1) + offset;
    Result<std::int64_t> serial_of = dates::ymd_to_serial(1, index % 12 + 1, index / 12);
    if (!serial_of) return std::nullopt;
    return *serial_of;
  };
  auto year_span = [&](std::int64_t offset) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
    Result<std::int64_t> first = dates::ymd_to_serial(1, 1, date->year + offset);
    Result<std::int64_t> last = dates::ymd_to_serial(31, 12, date->year + offset);
    if (!first || !last) return std::nullopt;
    return std::pair{*first, *last};
  };
  // Monday of this week: today less the days since Monday.
  const std::int64_t monday = today - (dates::weekday_sunday_first(*date) + 6) % 7;
  // Ops 5 and 6 span seven days with today included, backwards and forwards. Ops 7, 8 and 9 are
  // the previous, current and next week, Monday through Sunday.
  switch (rule.op) {
    case 2: return std::pair{today - 1, today - 1};
    case 3: return std::pair{today, today};
    case 4: return std::pair{today + 1, today + 1};
    case 5: return std::pair{today - 6, today};
    case 6: return std::pair{today, today + 6};
    case 7: return std::pair{monday - 7, monday - 1};
    case 8: return std::pair{monday, monday + 6};
    case 9: return std::pair{monday + 7, monday + 13};
    case 10:
    case 11:
    case 12: {
      // Ops 10, 11 and 12 become month offsets -1, 0 and 1. The interval ends the day before the
      // following month starts, which avoids working out the month's length.
      const std::int64_t offset = static_cast<std::int64_t>(rule.op) - 11;
      const auto first = month_start(offset), next = month_start(offset + 1);
      if (!first || !next) return std::nullopt;
      return std::pair{*first, *next - 1};
    }
    case 13: return year_span(-1);
    case 14: return year_span(0);
    case 15: return year_span(1);
    default: return std::nullopt;
  }
}

// The parsed formula of an expression rule, relative to the top-left cell of its ranges.
std::optional<FormulaNode> parse_rule_formula(Model& model, std::string_view text, std::uint32_t sheet,
                                              const std::vector<RuleRange>& ranges) {
  std::string_view body = utf8::trim(text);
  if (!body.empty() && body.front() == '=') body.remove_prefix(1);
  if (body.empty() || sheet >= model.worksheets.size()) return std::nullopt;
  // Starts from the largest row and column so that min can find the corner over all rectangles.
  // The corner need not be a cell of the rule: B5:B9 with D2 gives B2.
  std::int32_t row = kMaxRow, column = kMaxColumn;
  for (const RuleRange& range : ranges) {
    row = std::min(row, range.first_row);
    column = std::min(column, range.first_column);
  }
  Parser& parser = model.formula_parser();
  const DefaultParserLanguage english(parser);
  return parser.parse(body, FormulaCellContext{model.worksheets[sheet].name, column, row});
}

// Dispatches on the rule's kind. Kinds that go through the format lambda honour rule.exclusive;
// colour scales, data bars, threshold colours and icon sets record with exclusive false and so
// only add to a cell's list. A rule without what it needs, such as a formula, stops or numbers in
// its ranges, records nothing.
void apply_rule(Model& model, std::uint32_t sheet, const ConditionalFormatRule& rule,
                const std::vector<RuleRange>& ranges) {
  const std::vector<Cell> cells = rule_cells(ranges);
  auto format = [&](const Cell& cell) {
    ConditionalResult result;
    result.kind = ConditionalResult::Kind::Format;
    result.format_id = rule.format_id;
    record_result(model, sheet, cell.row, cell.column, result, rule.exclusive);
  };
  auto numbers = [&] { return range_numbers(model, sheet, ranges); };
  auto for_number_cells = [&](auto&& f) {
    for (const Cell& cell : cells)
      if (const std::optional<double> v = number_at(model, sheet, cell)) f(cell, *v);
  };
  switch (rule.kind) {
    case ConditionalRuleKind::ColorScale: {
      const std::vector<double> values = numbers();
      if (rule.stops.size() < 2 || values.empty()) return;
      std::vector<std::string> stop_colors;
      std::vector<double> thresholds;
      for (const RuleStop& stop : rule.stops) {
        stop_colors.push_back(color_text(stop.color));
        thresholds.push_back(threshold_value(model, stop.threshold, values, sheet));
      }
      // Only the thresholds are sorted; stop_colors keeps the rule's order, so the first colour
      // goes with the smallest threshold. The segment search below needs ascending limits.
      std::sort(thresholds.begin(), thresholds.end());
      for_number_cells([&](const Cell& cell, double v) {
        std::string fill = stop_colors.front();
        // At or above the top threshold a cell takes the last colour, at or below the lowest the
        // first. In between, the first segment holding v is blended: with thresholds 0, 50 and
        // 100, v = 25 gives t = 0.5 between the first two colours.
        if (v >= thresholds.back()) {
          fill = stop_colors.back();
        } else if (v > thresholds.front()) {
          for (std::size_t k = 0; k + 1 < thresholds.size(); ++k) {
            if (!(thresholds[k] <= v && v <= thresholds[k + 1])) continue;
            const auto c1 = parse_hex_color(stop_colors[k]), c2 = parse_hex_color(stop_colors[k + 1]);
            const double span = thresholds[k + 1] - thresholds[k];
            const double t = std::fabs(span) < kEpsilon ? 0 : (v - thresholds[k]) / span;
            std::array<double, 3> channels{};
            for (int i = 0; i < 3; ++i) channels[static_cast<std::size_t>(i)] = c1[i] + t * (c2[i] - c1[i]);
            fill = hex_color(channels);
            break;
          }
        }
        ConditionalResult result;
        result.kind = ConditionalResult::Kind::Fill;
        result.fill = std::move(fill);
        record_result(model, sheet, cell.row, cell.column, std::move(result), false);
      });
      return;
    }
    case ConditionalRuleKind::CellValue: {
      if (!rule.formula1) return;
      const std::optional<double> a = evaluate_formula_text(model, *rule.formula1, sheet);
      if (!a) return;
      // A missing or non-numeric second limit falls back to the first, so a between rule then
      // matches just that one value.
      std::optional<double> b = rule.formula2 ? evaluate_formula_text(model, *rule.formula2, sheet) : std::nullopt;
      if (!b) b = a;
      const double lo = std::min(*a, *b), hi = std::max(*a, *b);
      for_number_cells([&](const Cell& cell, double v) {
        bool match = false;
        // Ops 0 and 5 compare within kEpsilon. Ops 6 and 7 use the ordered limits, so the rule may
        // give them either way round, and the limits themselves count as between.
        switch (rule.op) {
          case 0: match = std::fabs(v - *a) < kEpsilon; break;
          case 1: match = v > *a; break;
          case 2: match = v >= *a; break;
          case 3: match = v < *a; break;
          case 4: match = v <= *a; break;
          case 5: match = std::fabs(v - *a) >= kEpsilon; break;
          case 6: match = lo <= v && v <= hi; break;
          case 7: match = v < lo || v > hi; break;
          default: break;
        }
        if (match) format(cell);
      });
      return;
    }
    case ConditionalRuleKind::ExpressionRule: {
      if (!rule.formula1) return;
      const std::optional<FormulaNode> tree = parse_rule_formula(model, *rule.formula1, sheet, ranges);
      if (!tree) return;
      // Parsed once, evaluated at each cell, so relative references move along: =A1>5 on A1:A3
      // tests A2 for the second cell. Note that CellReferenceIndex takes the column before the
      // row.
      for (const Cell& cell : cells) {
        const CalcValue value = model.evaluate_node(*tree, CellReferenceIndex{sheet, cell.column, cell.row});
        bool match = false;
        // Only numbers and booleans can match, NaN included; text, errors and arrays never do,
        // because the result is not passed through value_to_boolean.
        if (const auto* n = value.get_if<CalcValue::Number>()) match = n->value != 0 || std::isnan(n->value);
        else if (const auto* b = value.get_if<CalcValue::Boolean>()) match = b->value;
        if (match) format(cell);
      }
      return;
    }
    case ConditionalRuleKind::Text: {
      const std::string wanted = text::lower(rule.text);
      for (const Cell& cell : cells) {
        Result<CellValue> value = model.get_cell_value(sheet, cell.row, cell.column);
        // Cells that do not hold text are skipped for every op, so op 1, text not found, does not
        // match numbers or blanks either.
        if (!value || value->data.index() != 3) continue;
        const std::string have = text::lower(std::get<3>(value->data));
        bool match = false;
        switch (rule.op) {
          case 0: match = have.find(wanted) != std::string::npos; break;
          case 1: match = have.find(wanted) == std::string::npos; break;
          case 2: match = have.compare(0, wanted.size(), wanted) == 0 && have.size() >= wanted.size(); break;
          case 3:
            // The size test has to come first: the sizes are unsigned, and their difference would
            // wrap for a text shorter than the wanted one.
            match = have.size() >= wanted.size() && have.compare(have.size() - wanted.size(), wanted.size(), wanted) == 0;
            break;
          case 4: match = have == wanted; break;
          default: break;
        }
        if (match) format(cell);
      }
      return;
    }
    case ConditionalRuleKind::TimePeriod: {
      const auto interval = period_interval(model, rule, sheet);
      if (!interval) return;
      for_number_cells([&](const Cell& cell, double v) {
        // The time of day is dropped, so a cell at noon on the interval's last day is still
        // inside. Op 1 matches the days outside instead.
        const double day = std::floor(v);
        const bool inside = static_cast<double>(interval->first) <= day && day <= static_cast<double>(interval->second);
        if (rule.op == 1 ? !inside : inside) format(cell);
      });
      return;
    }
    case ConditionalRuleKind::Duplicates:
    case ConditionalRuleKind::Unique: {
      std::map<std::string, std::size_t> counts;
      std::vector<std::optional<std::string>> keys;
      for (const Cell& cell : cells) {
        // Each cell gets a slot, even without a key, which keeps keys[i] in step with cells[i].
        // The counts must be complete before the second loop judges a cell.
        keys.push_back(duplicate_key(model, sheet, cell));
        if (keys.back()) ++counts[*keys.back()];
      }
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!keys[i]) continue;
        const std::size_t count = counts[*keys[i]];
        if (rule.kind == ConditionalRuleKind::Duplicates ? count >= 2 : count == 1) format(cells[i]);
      }
      return;
    }
    case ConditionalRuleKind::Blanks:
    case ConditionalRuleKind::NonBlanks:
      for (const Cell& cell : cells) {
        Result<CellValue> value = model.get_cell_value(sheet, cell.row, cell.column);
        // A failed read counts as not blank and so falls to NonBlanks.
        const bool blank = value && value->data.index() == 0;
        if (blank == (rule.kind == ConditionalRuleKind::Blanks)) format(cell);
      }
      return;
    case ConditionalRuleKind::Errors:
    case ConditionalRuleKind::NonErrors:
      for (const Cell& cell : cells) {
        // Errors are looked up in the stored cell instead of through get_cell_value. A position
        // without a stored cell is no error and therefore matches NonErrors.
        std::optional<CellView> view = model.cell_at(sheet, cell.row, cell.column);
        const bool error =
            view && read_stored_cell(**view, model.shared_strings).kind == StoredReading::Kind::Error;
        if (error == (rule.kind == ConditionalRuleKind::Errors)) format(cell);
      }
      return;
    case ConditionalRuleKind::AboveAverage:
    case ConditionalRuleKind::BelowAverage: {
      const std::vector<double> values = numbers();
      if (values.empty()) return;
      double sum = 0;
      for (double v : values) sum += v;
      const double mean = sum / static_cast<double>(values.size());
      for_number_cells([&](const Cell& cell, double v) {
        if (rule.kind == ConditionalRuleKind::AboveAverage ? v > mean : v < mean) format(cell);
      });
      return;
    }
    case ConditionalRuleKind::Top:
    case ConditionalRuleKind::Bottom: {
      std::vector<double> values = numbers();
      if (values.empty()) return;
      const double n = static_cast<double>(values.size());
      double r = rule.rank;
      // A percent rank becomes a count, rounded up: 25 percent of 10 numbers is 2.5, so 3. The max
      // below keeps k at 1 or more, which values[k - 1] needs.
      if (rule.percent) r = std::ceil(r / 100 * n);
      const auto k = static_cast<std::size_t>(std::max(r, 1.0));
      const bool top = rule.kind == ConditionalRuleKind::Top;
      if (top)
        std::sort(values.begin(), values.end(), std::greater<double>());
      else
        std::sort(values.begin(), values.end());
      // Comparing with the k-th value instead of counting cells lets ties in: for Top, 9, 7, 7, 5
      // with k = 2 formats three cells. A k beyond the count takes the last value, so all the
      // numbers match.
      const double threshold = k > values.size() ? values.back() : values[k - 1];
      for_number_cells([&](const Cell& cell, double v) {
        if (top ? v >= threshold : v <= threshold) format(cell);
      });
      return;
    }
    case ConditionalRuleKind::DataBar: {
      const std::vector<double> values = numbers();
      if (values.empty()) return;
      const auto [smallest, largest] = std::minmax_element(values.begin(), values.end());
      // Without limits in the rule the bar's span is stretched to include 0. Numbers from -20 to
      // 60 give a span of 80: a cell of 20 fills 40 / 80 = 0.5, and the axis sits at 20 / 80 =
      // 0.25.
      const double min = rule.minimum ? threshold_value(model, *rule.minimum, values, sheet) : std::min(0.0, *smallest);
      const double max = rule.maximum ? threshold_value(model, *rule.maximum, values, sheet) : std::max(0.0, *largest);
      if (std::fabs(max - min) < kEpsilon) return;
      for_number_cells([&](const Cell& cell, double v) {
        ConditionalResult result;
        result.kind = ConditionalResult::Kind::DataBar;
        result.color = rule.color;
        result.alternate = rule.alternate_color;
        result.bar_fill = std::clamp((v - min) / (max - min), 0.0, 1.0);
        result.axis = std::clamp(-min / (max - min), 0.0, 1.0);
        result.flag1 = rule.flag1;
        result.flag2 = rule.flag2;
        record_result(model, sheet, cell.row, cell.column, std::move(result), false);
      });
      return;
    }
    case ConditionalRuleKind::ThresholdColors:
    case ConditionalRuleKind::IconSet: {
      if (rule.stops.empty()) return;
      const std::vector<double> values = numbers();
      std::vector<double> thresholds;
      // Thresholds stay in stop order, unsorted, because index i also selects the inclusive flag
      // and colour of stop i.
      for (const RuleStop& stop : rule.stops) thresholds.push_back(threshold_value(model, stop.threshold, values, sheet));
      for_number_cells([&](const Cell& cell, double v) {
        ConditionalResult result;
        // met counts the limits reached and chosen is the index of the last of them, 0 when there
        // is none. Inclusive limits 0, 33 and 67 with v = 50 give met 2 and chosen 1; icon sets
        // report the count, threshold colours take the chosen stop.
        std::size_t met = 0, chosen = 0;
        for (std::size_t i = 0; i < thresholds.size(); ++i)
          if (threshold_met(v, thresholds[i], rule.stops[i].inclusive)) {
            ++met;
            chosen = i;
          }
        if (rule.kind == ConditionalRuleKind::ThresholdColors) {
          chosen = std::min(chosen, rule.stops.size() - 1);
          result.kind = ConditionalResult::Kind::ThresholdColor;
          result.color = rule.stops[chosen].color;
          result.flag1 = rule.flag1;
          result.flag2 = rule.stops[chosen].flag;
        } else {
          result.kind = ConditionalResult::Kind::IconSet;
          result.color = rule.color;
          result.total = static_cast<std::uint32_t>(thresholds.size());
          result.met = std::min(result.total, static_cast<std::uint32_t>(met));
          result.flag1 = rule.flag1;
          result.flag2 = rule.flag2;
        }
        record_result(model, sheet, cell.row, cell.column, std::move(result), false);
      });
      return;
    }
  }
}

void evaluate_conditional_formats(Model& model) {
  // record_result only adds to the lists, so results of an earlier run have to be removed first.
  model.conditional_results.clear();
  for (std::uint32_t sheet = 0; sheet < model.worksheets.size(); ++sheet) {
    // A copy is sorted, which leaves the worksheet's own rule order alone; stable_sort keeps that
    // order among rules of equal priority.
    std::vector<ConditionalFormatRule> rules = model.worksheets[sheet].conditional_formats;
    if (rules.empty()) continue;
    std::stable_sort(rules.begin(), rules.end(), [](const ConditionalFormatRule& a, const ConditionalFormatRule& b) {
      return a.priority < b.priority;
    });
    for (const ConditionalFormatRule& rule : rules) {
      const std::vector<RuleRange> ranges = read_ranges(rule.sqref);
      if (ranges.empty()) continue;
      apply_rule(model, sheet, rule, ranges);
    }
  }
}

// Creates the cell's list on first use. An exclusive result drops what earlier rules recorded for
// the cell, but rules that come after it can still append.
void record_result(Model& model, std::uint32_t sheet, std::int32_t row, std::int32_t column, ConditionalResult result,
                   bool exclusive) {
  std::vector<ConditionalResult>& list = model.conditional_results[CellReferenceIndex{sheet, column, row}];
  if (exclusive) list.clear();
  list.push_back(std::move(result));
}

double threshold_value(Model& model, const RuleThreshold& threshold, const std::vector<double>& numbers,
                       std::uint32_t sheet) {
  switch (threshold.kind) {
    case RuleThreshold::Kind::Min:
      return numbers.empty() ? std::numeric_limits<double>::infinity() : *std::min_element(numbers.begin(), numbers.end());
    case RuleThreshold::Kind::Max:
      return numbers.empty() ? -std::numeric_limits<double>::infinity() : *std::max_element(numbers.begin(), numbers.end());
    case RuleThreshold::Kind::Number: return threshold.value;
    case RuleThreshold::Kind::Percent: {
      if (numbers.empty()) return 0;
      const auto [min, max] = std::minmax_element(numbers.begin(), numbers.end());
      // Percent measures along the span of the values, not their count: from 10 to 30, 25 percent
      // is 15.
      return *min + threshold.value * (*max - *min) / 100;
    }
    case RuleThreshold::Kind::Percentile: {
      if (numbers.empty()) return 0;
      std::vector<double> sorted = numbers;
      std::sort(sorted.begin(), sorted.end());
      // There is no interpolation; the position is rounded down to an existing number. Four
      // numbers at percentile 50 give floor(1.5) = 1, the second smallest. Positions below 0 or
      // past the end take the first or last number.
      const double position = std::floor(static_cast<double>(sorted.size() - 1) * threshold.value / 100);
      const std::size_t index =
          position <= 0 ? 0 : std::min(static_cast<std::size_t>(position), sorted.size() - 1);
      return sorted[index];
    }
    case RuleThreshold::Kind::Formula: return evaluate_formula_text(model, threshold.formula, sheet).value_or(0);
  }
  return 0;
}

// Parses and evaluates the text as if it stood in A1 of the sheet, so a limit is one value for the
// whole rule, not one for each cell. Results other than a number give none, which threshold_value
// turns into 0.
std::optional<double> evaluate_formula_text(Model& model, std::string_view text, std::uint32_t sheet) {
  const std::optional<FormulaNode> tree = parse_rule_formula(model, text, sheet, {RuleRange{1, 1, 1, 1}});
  if (!tree) return std::nullopt;
  const CalcValue value = model.evaluate_node(*tree, CellReferenceIndex{sheet, 1, 1});
  if (const auto* n = value.get_if<CalcValue::Number>()) return n->value;
  return std::nullopt;
}

// Splits at whitespace and skips a piece it cannot read while keeping the others. Corners may come
// in either order: B5:A2 becomes rows 2 to 5 and columns 1 to 2. A piece with a second colon is
// dropped.
std::vector<RuleRange> read_ranges(std::string_view sqref) {
  std::vector<RuleRange> ranges;
  std::size_t at = 0;
  while (at < sqref.size()) {
    while (at < sqref.size() && is_space(sqref[at])) ++at;
    std::size_t end = at;
    while (end < sqref.size() && !is_space(sqref[end])) ++end;
    if (end == at) break;
    const std::string piece = upper_case(sqref.substr(at, end - at));
    at = end;
    const std::size_t colon = piece.find(':');
    const std::optional<ParsedReference> first = parse_reference_a1(piece.substr(0, colon));
    if (!first) continue;
    if (colon == std::string::npos) {
      ranges.push_back({first->row, first->column, first->row, first->column});
      continue;
    }
    const std::string rest = piece.substr(colon + 1);
    if (rest.find(':') != std::string::npos) continue;
    const std::optional<ParsedReference> second = parse_reference_a1(rest);
    if (!second) continue;
    ranges.push_back({std::min(first->row, second->row), std::min(first->column, second->column),
                      std::max(first->row, second->row), std::max(first->column, second->column)});
  }
  return ranges;
}

std::vector<double> range_numbers(const Model& model, std::uint32_t sheet, const std::vector<RuleRange>& ranges) {
  std::vector<double> numbers;
  for (const Cell& cell : rule_cells(ranges))
    if (const std::optional<double> v = number_at(model, sheet, cell)) numbers.push_back(*v);
  return numbers;
}

}  // namespace

// Leading # signs are skipped. Text that is not six characters long after that gives black, while
// a pair that cannot be read gives 0 for its own channel only. "#FF8000" gives 255, 128 and 0.
std::array<std::uint8_t, 3> parse_hex_color(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  std::array<std::uint8_t, 3> rgb{0, 0, 0};
  if (text.size() != 6) return rgb;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < 3; ++i) {
    std::string_view pair = text.substr(2 * i, 2);
    int value = -1;
    // A plus sign followed by one hex digit reads as that digit alone: "+A" is 10.
    if (pair[0] == '+') {
      value = digit(pair[1]);
    } else if (digit(pair[0]) >= 0 && digit(pair[1]) >= 0) {
      value = digit(pair[0]) * 16 + digit(pair[1]);
    }
    rgb[i] = static_cast<std::uint8_t>(value < 0 ? 0 : value);
  }
  return rgb;
}

}  // namespace vantrel::conditional_formatting

namespace vantrel {

void Model::evaluate_conditional_formats() { conditional_formatting::evaluate_conditional_formats(*this); }

}  // namespace vantrel
