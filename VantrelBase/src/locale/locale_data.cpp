/*
 * Builds the six locale records in code and hands them over by value in one vector. The English
 * record is written out in full and the British one starts as a copy of it. The other four start
 * blank, set their names and date patterns, then take common_numbers and euro_after_amount, which
 * together fill every number and currency field. Later assignments win, so a locale's own
 * exceptions must come after those shared calls.
 */
#include "locale/locale_data.h"

namespace vantrel::locale_data {
namespace {

constexpr const char* kNbsp = "\u00A0";
constexpr const char* kNnbsp = "\u202F";

Locale english() {
  Locale l;
  l.name = "en";
  l.day_names = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  l.day_names_short = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  l.month_names = {"January", "February", "March",     "April",   "May",      "June",
                   "July",    "August",   "September", "October", "November", "December"};
  l.month_names_short = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  l.month_letters = {"J", "F", "M", "A", "M", "J", "J", "A", "S", "O", "N", "D"};
  // The four texts of a PatternSet are given in the order of its fields: full, long, medium,
  // short. Only the short ones go into the formats locale.cpp builds for date and date-time
  // results.
  l.date_formats = {"dddd, mmmm d, yyyy", "mmmm d, yyyy", "mmm d, yyyy", "m/d/yy"};
  // The std::string around the first piece is needed because two character pointers can't be
  // joined with +. The "a" marks the half of the day; date_time_result_format turns it into
  // "AM/PM", so "h:mm a" ends as "h:mm AM/PM".
  l.time_formats = {std::string("h:mm:ss") + kNnbsp + "a zzzz", std::string("h:mm:ss") + kNnbsp + "a z",
                    std::string("h:mm:ss") + kNnbsp + "a", std::string("h:mm") + kNnbsp + "a"};
  l.date_time_formats = {"{1}, {0}", "{1}, {0}", "{1}, {0}", "{1}, {0}"};
  l.decimal_separator = ".";
  l.group_separator = ",";
  l.list_separator = ";";
  l.percent_sign = "%";
  l.plus_sign = "+";
  l.minus_sign = "-";
  l.approximately_sign = "~";
  l.exponent_sign = "E";
  l.superscript_exponent_sign = "×";
  l.per_mille_sign = "‰";
  l.infinity_sign = "∞";
  l.nan_text = "NaN";
  l.time_separator = ":";
  l.decimal_pattern = "#,##0.###";
  l.currency_pattern = "¤#,##0.00";
  // The escape takes exactly four hexadecimal digits, so the "#" after it starts the number part.
  // The "¤" stands for the symbol, which typed_currency_format fills in.
  l.currency_pattern_alpha = "¤\u00A0#,##0.00";
  l.currency_pattern_no_symbol = "#,##0.00";
  // The section after the semicolon is for negative amounts, shown in parentheses instead of with
  // a minus sign.
  l.accounting_pattern = "¤#,##0.00;(¤#,##0.00)";
  l.accounting_pattern_alpha = "¤\u00A0#,##0.00;(¤\u00A0#,##0.00)";
  l.accounting_pattern_no_symbol = "#,##0.00;(#,##0.00)";
  l.currency_code = "USD";
  l.currency_symbol = "$";
  return l;
}


// The number symbols every record shares; each locale then changes what differs.
void common_numbers(Locale& l) {
  l.list_separator = ";";
  l.percent_sign = "%";
  l.plus_sign = "+";
  l.minus_sign = "-";
  l.approximately_sign = "~";
  l.exponent_sign = "E";
  l.superscript_exponent_sign = "×";
  l.per_mille_sign = "‰";
  l.infinity_sign = "∞";
  l.nan_text = "NaN";
  l.time_separator = ":";
  // Patterns keep "," for grouping and "." for decimals in every locale, even where the separator
  // fields say otherwise: they are format codes, not sample output.
  l.decimal_pattern = "#,##0.###";
  l.currency_pattern_no_symbol = "#,##0.00";
}

// Continental records: comma decimals, the symbol after the amount with a no-break space.
void euro_after_amount(Locale& l) {
  // Sets both separators, so a locale with a different group separator has to assign it after this
  // call, as french() does.
  l.decimal_separator = ",";
  l.group_separator = ".";
  l.currency_code = "EUR";
  l.currency_symbol = "€";
  l.currency_pattern = std::string("#,##0.00") + kNbsp + "¤";
  l.currency_pattern_alpha = l.currency_pattern;
  // Accounting amounts get the plain currency pattern, without a section of their own for negative
  // ones.
  l.accounting_pattern = l.currency_pattern;
  l.accounting_pattern_alpha = l.currency_pattern;
  l.accounting_pattern_no_symbol = "#,##0.00";
}

void twenty_four_hour_times(Locale& l) {
  l.time_formats = {"HH:mm:ss zzzz", "HH:mm:ss z", "HH:mm:ss", "HH:mm"};
}

Locale british() {
  // Whatever is not assigned below stays English, including the symbol in front: "¤#,##0.00" with
  // "£" gives "£#,##0.00".
  Locale l = english();
  l.name = "en-GB";
  l.month_names_short = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"};
  // The short date already has a four-digit year, so date_time_result_format leaves it alone and
  // yields "dd/mm/yyyy, HH:mm".
  l.date_formats = {"dddd, d mmmm yyyy", "d mmmm yyyy", "d mmm yyyy", "dd/mm/yyyy"};
  twenty_four_hour_times(l);
  l.currency_code = "GBP";
  l.currency_symbol = "£";
  return l;
}

Locale spanish() {
  Locale l;
  l.name = "es";
  l.day_names = {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"};
  l.day_names_short = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};
  l.month_names = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                   "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
  l.month_names_short = {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sept", "oct", "nov", "dic"};
  l.month_letters = {"E", "F", "M", "A", "M", "J", "J", "A", "S", "O", "N", "D"};
  // "de" is quoted so that it is read as literal text; a bare "d" would be taken for a day code.
  l.date_formats = {"dddd, d \"de\" mmmm \"de\" yyyy", "d \"de\" mmmm \"de\" yyyy", "d mmm yyyy", "d/m/yy"};
  // Written out rather than taken from twenty_four_hour_times because the hour has no leading zero
  // here. The date-time result becomes "d/m/yyyy, H:mm".
  l.time_formats = {"H:mm:ss (zzzz)", "H:mm:ss z", "H:mm:ss", "H:mm"};
  l.date_time_formats = {"{1}, {0}", "{1}, {0}", "{1}, {0}", "{1}, {0}"};
  common_numbers(l);
  euro_after_amount(l);
  return l;
}

Locale french() {
  Locale l;
  l.name = "fr";
  l.day_names = {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
  l.day_names_short = {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."};
  l.month_names = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                   "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
  l.month_names_short = {"janv.", "févr.", "mars", "avr.", "mai",  "juin",
                         "juil.", "août",  "sept.", "oct.", "nov.", "déc."};
  l.month_letters = {"J", "F", "M", "A", "M", "J", "J", "A", "S", "O", "N", "D"};
  l.date_formats = {"dddd d mmmm yyyy", "d mmmm yyyy", "d mmm yyyy", "dd/mm/yyyy"};
  twenty_four_hour_times(l);
  // Only the short join lacks the comma, and that is the one used for date-time results:
  // "dd/mm/yyyy HH:mm".
  l.date_time_formats = {"{1}, {0}", "{1}, {0}", "{1}, {0}", "{1} {0}"};
  common_numbers(l);
  euro_after_amount(l);
  // These replace values the two shared calls have just set: "." as the group separator and "~" as
  // the approximately sign.
  l.group_separator = kNnbsp;
  l.approximately_sign = "≃";
  // Unlike the other euro records, negative accounting amounts get their own section, with the
  // symbol inside the parentheses.
  const std::string negative_in_parentheses =
      std::string("#,##0.00") + kNbsp + "¤;(#,##0.00" + kNbsp + "¤)";
  l.accounting_pattern = negative_in_parentheses;
  l.accounting_pattern_alpha = negative_in_parentheses;
  l.accounting_pattern_no_symbol = "#,##0.00;(#,##0.00)";
  return l;
}

Locale german() {
  Locale l;
  l.name = "de";
  l.day_names = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
  l.day_names_short = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  l.month_names = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                   "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  l.month_names_short = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  l.month_letters = {"J", "F", "M", "A", "M", "J", "J", "A", "S", "O", "N", "D"};
  l.date_formats = {"dddd, d. mmmm yyyy", "d. mmmm yyyy", "dd.mm.yyyy", "dd.mm.yy"};
  twenty_four_hour_times(l);
  l.date_time_formats = {"{1}, {0}", "{1}, {0}", "{1}, {0}", "{1}, {0}"};
  common_numbers(l);
  euro_after_amount(l);
  // Both signs override what common_numbers assigned, so they must stay below it.
  l.approximately_sign = "≈";
  l.superscript_exponent_sign = "·";
  return l;
}

Locale italian() {
  Locale l;
  l.name = "it";
  l.day_names = {"domenica", "lunedì", "martedì", "mercoledì", "giovedì", "venerdì", "sabato"};
  l.day_names_short = {"dom", "lun", "mar", "mer", "gio", "ven", "sab"};
  l.month_names = {"gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
                   "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};
  l.month_names_short = {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"};
  l.month_letters = {"G", "F", "M", "A", "M", "G", "L", "A", "S", "O", "N", "D"};
  l.date_formats = {"dddd d mmmm yyyy", "d mmmm yyyy", "d mmm yyyy", "dd/mm/yy"};
  twenty_four_hour_times(l);
  // The full and long joins have no comma but the short one does, so the date-time result is
  // "dd/mm/yyyy, HH:mm".
  l.date_time_formats = {"{1} {0}", "{1} {0}", "{1}, {0}", "{1}, {0}"};
  common_numbers(l);
  euro_after_amount(l);
  return l;
}

}  // namespace

// A new locale has to be added here to be found by get_locale. Names must differ, since the table
// keeps the first record of a name and drops later ones. The "en" record must stay: default_locale
// stops the engine without it.
std::vector<Locale> decode_all() {
  std::vector<Locale> records;
  records.push_back(english());
  records.push_back(british());
  records.push_back(spanish());
  records.push_back(french());
  records.push_back(german());
  records.push_back(italian());
  return records;
}

}  // namespace vantrel::locale_data
