/*
 * Checks the locale table from three sides: which names a lookup accepts, whether lookups hand out
 * one shared record, and what text the record of each locale holds. The tests on record contents
 * are tables with a row per locale, read through get and compared field by field. The last test
 * goes one step further and checks the three formats that locale functions work out from a record.
 * A change to a locale's data therefore usually means changing its row in one table here, and
 * sometimes its row in the last test as well.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "locale/locale.h"

namespace vantrel {
namespace {

// The two spaces are spelled as escapes because on screen they can hardly be told from an ordinary
// space, and a pattern holding the wrong one would look right while comparing unequal.
const char* const kNbsp = "\u00A0";
const char* const kNnbsp = "\u202F";

// Unwraps twice: the result gives a pointer, and the pointer gives the record in the table, so the
// reference stays usable for a whole test without a copy. Pass only names that
// FindsExactlyTheSixNames covers.
const Locale& get(const char* name) {
  auto result = locale::get_locale(name);
  EXPECT_TRUE(result.ok()) << name;
  return **result;
}

TEST(LocaleTable, FindsExactlyTheSixNames) {
  for (const char* name : {"en", "en-GB", "es", "fr", "de", "it"}) {
    auto result = locale::get_locale(name);
    ASSERT_TRUE(result.ok()) << name;
    // The record carries its own name, so two records filed under each other's names would be
    // caught here even though both lookups succeed.
    EXPECT_EQ((*result)->name, name);
  }
}

// The lookup takes names exactly as spelled. Each case is close to a valid name: an underscore for
// the hyphen, other letter case, a trailing space. The message quotes the text unchanged, so the
// space in 'en ' stays visible.
TEST(LocaleTable, UnknownNamesFailNamingTheTextAsGiven) {
  struct Case {
    const char* name;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{{"en_GB", "Invalid locale: 'en_GB'"},
                                         {"EN", "Invalid locale: 'EN'"},
                                         {"en-gb", "Invalid locale: 'en-gb'"},
                                         {"", "Invalid locale: ''"},
                                         {"en ", "Invalid locale: 'en '"}}) {
    auto result = locale::get_locale(c.name);
    // An assertion that ends the test, since the next line reads the error, which exists only when
    // the lookup failed.
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST(LocaleTable, DefaultIsEnglishAndLookupsShareOneRecord) {
  EXPECT_EQ(locale::default_locale().name, "en");
  // Compares addresses, not contents: a lookup that built an equal record on each call would fail
  // here.
  EXPECT_EQ(&locale::default_locale(), *locale::get_locale("en"));
}

TEST(LocaleTable, ConcurrentFirstLookupsSeeTheSameRecords) {
  // One slot per thread, sized before any thread starts. Each thread writes only its own element
  // and the vector never grows, so no lock is needed.
  std::vector<const Locale*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    // Even indices ask for "de" and odd ones for "fr".
    threads.emplace_back([&seen, i] { seen[i] = *locale::get_locale(i % 2 ? "fr" : "de"); });
  }
  // Joining comes before the comparison: it makes the threads' writes visible here, and a thread
  // still joinable when destroyed would end the program.
  for (auto& t : threads) t.join();
  // Slots 0 and 1 stand for "de" and "fr": slot 6 is compared with slot 0, slot 5 with slot 1.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i % 2]);
}

// The fields that differ between the records, one row per locale.
struct NumberRow {
  const char* name;
  // The rows are filled by position, so this order is the order of the columns in the table;
  // swapping two fields here would still compile, as all are strings.
  std::string decimal, group, approximately, superscript, code, symbol;
};

TEST(LocaleTable, NumberSymbolsAndCurrencyPerLocale) {
  const std::vector<NumberRow> rows = {
      {"en", ".", ",", "~", "×", "USD", "$"},      {"en-GB", ".", ",", "~", "×", "GBP", "£"},
      {"es", ",", ".", "~", "×", "EUR", "€"},      {"fr", ",", kNnbsp, "≃", "×", "EUR", "€"},
      {"de", ",", ".", "≈", "·", "EUR", "€"},      {"it", ",", ".", "~", "×", "EUR", "€"},
  };
  for (const NumberRow& row : rows) {
    const Locale& l = get(row.name);
    // Adds the locale's name to every failure reported below in this pass, since the comparisons
    // themselves don't say which row they belong to.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(l.decimal_separator, row.decimal);
    EXPECT_EQ(l.group_separator, row.group);
    EXPECT_EQ(l.approximately_sign, row.approximately);
    EXPECT_EQ(l.superscript_exponent_sign, row.superscript);
    EXPECT_EQ(l.currency_code, row.code);
    EXPECT_EQ(l.currency_symbol, row.symbol);
    // Shared by all six.
    EXPECT_EQ(l.list_separator, ";");
    EXPECT_EQ(l.percent_sign, "%");
    EXPECT_EQ(l.plus_sign, "+");
    EXPECT_EQ(l.minus_sign, "-");
    EXPECT_EQ(l.exponent_sign, "E");
    EXPECT_EQ(l.per_mille_sign, "‰");
    EXPECT_EQ(l.infinity_sign, "∞");
    EXPECT_EQ(l.nan_text, "NaN");
    EXPECT_EQ(l.time_separator, ":");
    EXPECT_EQ(l.decimal_pattern, "#,##0.###");
    EXPECT_EQ(l.currency_pattern_no_symbol, "#,##0.00");
    // Only presence is checked here. CurrencyAndAccountingPatterns dereferences such optionals
    // without asking again.
    EXPECT_TRUE(l.currency_pattern_alpha.has_value());
    EXPECT_TRUE(l.accounting_pattern_alpha.has_value());
  }
}

// Spells out the three UTF-8 bytes of U+202F, so the check doesn't depend on how the escape in
// kNnbsp is encoded. The separator is one character but three bytes long, which matters to code
// that counts bytes.
TEST(LocaleTable, FrenchGroupSeparatorIsTheNarrowNoBreakSpace) {
  EXPECT_EQ(get("fr").group_separator, "\xE2\x80\xAF");
  EXPECT_NE(get("fr").group_separator, " ");
}

TEST(LocaleTable, CurrencyAndAccountingPatterns) {
  // The first literal is wrapped in a string because two character pointers can't be added.
  const std::string after = std::string("#,##0.00") + kNbsp + "¤";
  const std::string before_alpha = std::string("¤") + kNbsp + "#,##0.00";
  for (const char* name : {"en", "en-GB"}) {
    const Locale& l = get(name);
    EXPECT_EQ(l.currency_pattern, "¤#,##0.00");
    EXPECT_EQ(*l.currency_pattern_alpha, before_alpha);
    EXPECT_EQ(l.accounting_pattern, "¤#,##0.00;(¤#,##0.00)");
    // The part after the semicolon is the negative section: the same pattern again, in
    // parentheses, where a minus sign would otherwise show the sign.
    EXPECT_EQ(*l.accounting_pattern_alpha, before_alpha + ";(" + before_alpha + ")");
    EXPECT_EQ(l.accounting_pattern_no_symbol, "#,##0.00;(#,##0.00)");
  }
  // In these three the symbol already stands behind the number after a no-break space, so the
  // alphabetic patterns equal the plain ones.
  for (const char* name : {"es", "de", "it"}) {
    const Locale& l = get(name);
    SCOPED_TRACE(name);
    EXPECT_EQ(l.currency_pattern, after);
    EXPECT_EQ(*l.currency_pattern_alpha, after);
    // No parenthesised negative section here, unlike French.
    EXPECT_EQ(l.accounting_pattern, after);
    EXPECT_EQ(*l.accounting_pattern_alpha, after);
    EXPECT_EQ(l.accounting_pattern_no_symbol, "#,##0.00");
  }
  // French places the symbol as Spanish, German and Italian do, but has a parenthesised negative
  // section as English does.
  const Locale& fr = get("fr");
  EXPECT_EQ(fr.currency_pattern, after);
  EXPECT_EQ(fr.accounting_pattern, after + ";(" + after + ")");
  EXPECT_EQ(*fr.accounting_pattern_alpha, after + ";(" + after + ")");
  EXPECT_EQ(fr.accounting_pattern_no_symbol, "#,##0.00;(#,##0.00)");
}

struct PatternRow {
  const char* name;
  PatternSet date, time, date_time;
};

// The join patterns put the date at {1} and the time at {0}. Their commas vary within a locale:
// French drops the comma only in the short one, Italian only in the full and long ones.
TEST(LocaleTable, DateTimeAndJoinPatterns) {
  // A string rather than a pointer, so that the literals around it can be joined with +. Only the
  // "en" times use it, before the day period marker.
  const std::string nn = kNnbsp;
  const std::vector<PatternRow> rows = {
      {"en",
       {"dddd, mmmm d, yyyy", "mmmm d, yyyy", "mmm d, yyyy", "m/d/yy"},
       {"h:mm:ss" + nn + "a zzzz", "h:mm:ss" + nn + "a z", "h:mm:ss" + nn + "a", "h:mm" + nn + "a"},
       {"{1}, {0}", "{1}, {0}", "{1}, {0}", "{1}, {0}"}},
      {"en-GB",
       {"dddd, d mmmm yyyy", "d mmmm yyyy", "d mmm yyyy", "dd/mm/yyyy"},
       {"HH:mm:ss zzzz", "HH:mm:ss z", "HH:mm:ss", "HH:mm"},
       {"{1}, {0}", "{1}, {0}", "{1}, {0}", "{1}, {0}"}},
      {"es",
       {"dddd, d \"de\" mmmm \"de\" yyyy", "d \"de\" mmmm \"de\" yyyy", "d mmm yyyy", "d/m/yy"},
       {"H:mm:ss (zzzz)", "H:mm:ss z", "H:mm:ss", "H:mm"},
       {"{1}, {0}", "{1}, {0}", "{1}, {0}", "{1}, {0}"}},
      {"fr",
       {"dddd d mmmm yyyy", "d mmmm yyyy", "d mmm yyyy", "dd/mm/yyyy"},
       {"HH:mm:ss zzzz", "HH:mm:ss z", "HH:mm:ss", "HH:mm"},
       {"{1}, {0}", "{1}, {0}", "{1}, {0}", "{1} {0}"}},
      {"de",
       {"dddd, d. mmmm yyyy", "d. mmmm yyyy", "dd.mm.yyyy", "dd.mm.yy"},
       {"HH:mm:ss zzzz", "HH:mm:ss z", "HH:mm:ss", "HH:mm"},
       {"{1}, {0}", "{1}, {0}", "{1}, {0}", "{1}, {0}"}},
      {"it",
       {"dddd d mmmm yyyy", "d mmmm yyyy", "d mmm yyyy", "dd/mm/yy"},
       {"HH:mm:ss zzzz", "HH:mm:ss z", "HH:mm:ss", "HH:mm"},
       {"{1} {0}", "{1} {0}", "{1}, {0}", "{1}, {0}"}},
  };
  // Compares the four lengths one by one, so a mismatch points at the length that differs and the
  // others are still checked.
  auto expect_set = [](const PatternSet& got, const PatternSet& want) {
    EXPECT_EQ(got.full, want.full);
    EXPECT_EQ(got.long_, want.long_);
    EXPECT_EQ(got.medium, want.medium);
    EXPECT_EQ(got.short_, want.short_);
  };
  for (const PatternRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Locale& l = get(row.name);
    expect_set(l.date_formats, row.date);
    expect_set(l.time_formats, row.time);
    expect_set(l.date_time_formats, row.date_time);
  }
}

struct NamesRow {
  const char* name;
  // Days run from Sunday, months from January. A row with too few names would still compile,
  // leaving empty strings at the end, and would then fail the comparison.
  std::array<std::string, 7> days, days_short;
  std::array<std::string, 12> months, months_short, letters;
};

TEST(LocaleTable, DayAndMonthNames) {
  const std::array<std::string, 12> en_months = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
  const std::array<std::string, 7> en_days = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  const std::array<std::string, 7> en_days_short = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // Shared by both English records, French and German. Spanish differs in January (E), Italian in
  // January, June and July (G, G, L).
  const std::array<std::string, 12> jfm = {"J", "F", "M", "A", "M", "J", "J", "A", "S", "O", "N", "D"};
  // The two English rows differ in one name only: September is "Sep" in "en" and "Sept" in
  // "en-GB".
  const std::vector<NamesRow> rows = {
      {"en", en_days, en_days_short, en_months,
       {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}, jfm},
      {"en-GB", en_days, en_days_short, en_months,
       {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"}, jfm},
      {"es",
       {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"},
       {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"},
       {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "octubre",
        "noviembre", "diciembre"},
       {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sept", "oct", "nov", "dic"},
       {"E", "F", "M", "A", "M", "J", "J", "A", "S", "O", "N", "D"}},
      {"fr",
       {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
       {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."},
       {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre",
        "décembre"},
       {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."},
       jfm},
      {"de",
       {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
       {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"},
       {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November",
        "Dezember"},
       {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
       jfm},
      {"it",
       {"domenica", "lunedì", "martedì", "mercoledì", "giovedì", "venerdì", "sabato"},
       {"dom", "lun", "mar", "mer", "gio", "ven", "sab"},
       {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto", "settembre", "ottobre",
        "novembre", "dicembre"},
       {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"},
       {"G", "F", "M", "A", "M", "G", "L", "A", "S", "O", "N", "D"}},
  };
  for (const NamesRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Locale& l = get(row.name);
    EXPECT_EQ(l.day_names, row.days);
    EXPECT_EQ(l.day_names_short, row.days_short);
    EXPECT_EQ(l.month_names, row.months);
    EXPECT_EQ(l.month_names_short, row.months_short);
    EXPECT_EQ(l.month_letters, row.letters);
  }
}

// The date format equals the locale's short date pattern. The combined one joins short date and
// short time but always shows four year digits: German "dd.mm.yy" becomes "dd.mm.yyyy, HH:mm".
// English turns its "a" marker into AM/PM, and French has no comma, as in its short join pattern.
TEST(LocaleFormats, ImpliedFormatsOfTypedAmountsAndDateResults) {
  struct Row {
    const char* name;
    const char* currency;
    const char* date;
    const char* date_time;
  };
  for (const Row& row : std::vector<Row>{
           {"en", "$#,##0.00", "m/d/yy", "m/d/yyyy, h:mm AM/PM"},
           {"en-GB", "£#,##0.00", "dd/mm/yyyy", "dd/mm/yyyy, HH:mm"},
           {"es", "#,##0.00 €", "d/m/yy", "d/m/yyyy, H:mm"},
           {"fr", "#,##0.00 €", "dd/mm/yyyy", "dd/mm/yyyy HH:mm"},
           {"de", "#,##0.00 €", "dd.mm.yy", "dd.mm.yyyy, HH:mm"},
           {"it", "#,##0.00 €", "dd/mm/yy", "dd/mm/yyyy, HH:mm"},
       }) {
    SCOPED_TRACE(row.name);
    const Locale& l = get(row.name);
    EXPECT_EQ(locale::typed_currency_format(l), row.currency);
    EXPECT_EQ(locale::date_result_format(l), row.date);
    EXPECT_EQ(locale::date_time_result_format(l), row.date_time);
  }
}

}  // namespace
}  // namespace vantrel
