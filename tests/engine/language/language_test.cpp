/*
 * Checks the table of languages: lookup by code, the words for TRUE and FALSE, the error texts,
 * and function names in both directions between a kind and its text. The tests reach a language
 * through lang(), and the tables of expected texts hold one column per language in the order of
 * kCodes. A few rows are pinned by hand, while the test of the translated columns walks all kinds
 * of four languages and compares totals gathered on the way. The last test damages a good German
 * record in several ways and expects the decoder to refuse each one.
 */
#include "language/language.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/values.h"
#include "language/language_data.h"

namespace vantrel {
namespace {

// The order matters: the five-column rows below are read with the same index, so column 0 is
// German and column 4 Italian. Reordering the codes means reordering those columns too.
const char* const kCodes[] = {"de", "en", "es", "fr", "it"};

// The returned reference points at the language itself, not into the local result, so it stays
// usable after the return. ASSERT cannot be used in a function that returns a value, so pass only
// codes the table knows.
const Language& lang(const char* code) {
  auto result = language::get_language(code);
  EXPECT_TRUE(result.ok()) << code;
  return **result;
}

// Uses the full Unicode mapping under the root locale, so the answer does not depend on the
// machine's settings. The text may grow: "ß" becomes "SS". toUTF8String appends, which is why out
// starts empty.
std::string upper(const std::string& text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Counts characters rather than bytes: "LÄNGE" gives 5, though it takes 6 bytes in UTF-8.
std::size_t code_points(const std::string& text) { return static_cast<std::size_t>(icu::UnicodeString::fromUTF8(text).countChar32()); }

TEST(LanguageTable, LooksUpCodesByteForByte) {
  for (const char* code : kCodes) EXPECT_EQ(lang(code).code, code);
  // Compares addresses: the default language must be the very object the lookup of "en" hands out,
  // not an equal copy.
  EXPECT_EQ(&language::default_language(), &lang("en"));

  const struct {
    const char* code;
    const char* message;
  } refused[] = {
      {"EN", "Language is not supported: 'EN'"},
      {"De", "Language is not supported: 'De'"},
      {"pt", "Language is not supported: 'pt'"},
      {"", "Language is not supported: ''"},
      {"en ", "Language is not supported: 'en '"},
  };
  // Codes are neither case-folded nor trimmed, and the message quotes the code exactly as given,
  // down to the trailing blank of "en ".
  for (const auto& row : refused) {
    auto result = language::get_language(row.code);
    ASSERT_FALSE(result.ok()) << row.code;
    EXPECT_EQ(result.error().message, row.message);
  }
}

TEST(LanguageTable, HeaderFields) {
  const struct {
    const char* code;
    const char* display_name;
    const char* true_word;
    const char* false_word;
  } rows[] = {
      {"de", "Deutsch", "WAHR", "FALSCH"},      {"en", "English", "TRUE", "FALSE"},
      {"es", "Español", "VERDADERO", "FALSO"},  {"fr", "Français", "VRAI", "FAUX"},
      {"it", "Italiano", "VERO", "FALSO"},
  };
  for (const auto& row : rows) {
    const Language& l = lang(row.code);
    EXPECT_EQ(l.display_name, row.display_name);
    EXPECT_EQ(l.true_word, row.true_word);
    EXPECT_EQ(l.false_word, row.false_word);
    // The function names of TRUE and FALSE are the language's words for them.
    EXPECT_EQ(function_name(FunctionKind::TRUE, l), row.true_word);
    EXPECT_EQ(function_name(FunctionKind::FALSE, l), row.false_word);
  }
}

// Every error text of every language: the texts are stored in another order than ErrorKind's,
// so a slip in the mapping shows up here.
TEST(LanguageTable, ErrorNames) {
  // Similar words can stand for different kinds: "#NOMBRE!" is NUM in French, while "#¿NOMBRE?" is
  // NAME in Spanish. A new kind needs a text in all five columns.
  const struct {
    ErrorKind kind;
    const char* text[5];  // de, en, es, fr, it
  } rows[] = {
      {ErrorKind::REF, {"#BEZUG!", "#REF!", "#¡REF!", "#REF!", "#RIF!"}},
      {ErrorKind::NAME, {"#NAME?", "#NAME?", "#¿NOMBRE?", "#NOM?", "#NOME?"}},
      {ErrorKind::VALUE, {"#WERT!", "#VALUE!", "#¡VALOR!", "#VALEUR!", "#VALORE!"}},
      {ErrorKind::DIV, {"#DIV/0!", "#DIV/0!", "#¡DIV/0!", "#DIV/0!", "#DIV/0!"}},
      {ErrorKind::NA, {"#NV", "#N/A", "#N/A", "#N/A", "#N/D"}},
      {ErrorKind::NUM, {"#ZAHL!", "#NUM!", "#¡NUM!", "#NOMBRE!", "#NUM!"}},
      {ErrorKind::ERROR, {"#ERROR!", "#ERROR!", "#ERROR!", "#ERROR!", "#ERRORE!"}},
      {ErrorKind::NIMPL, {"#N/IMPL!", "#N/IMPL!", "#N/IMPL!", "#N/IMPL!", "#N/IMPL!"}},
      {ErrorKind::SPILL, {"#ÜBERLAUF!", "#SPILL!", "#SPILL!", "#SPILL!", "#SPILL!"}},
      {ErrorKind::CALC, {"#CALC!", "#CALC!", "#CALC!", "#CALC!", "#CALC!"}},
      {ErrorKind::CIRC, {"#CIRC!", "#CIRC!", "#CIRC!", "#CIRC!", "#CIRC!"}},
      {ErrorKind::NULL_, {"#NULL!", "#NULL!", "#NULL!", "#NULL!", "#NULL!"}},
  };
  for (const auto& row : rows)
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(lang(kCodes[i]).error_name(row.kind), row.text[i]) << kCodes[i] << " kind " << static_cast<int>(row.kind);
}

// Goes from kind to name, where two kinds may answer the same text: RECEIVED and XNPV are both
// "VNA.NO.PER" in Spanish. Which kind such a name leads back to is settled in NamesToKinds.
TEST(LanguageTable, TellingFunctionNames) {
  const struct {
    FunctionKind kind;
    const char* name[5];  // de, en, es, fr, it
  } rows[] = {
      {FunctionKind::AND, {"UND", "AND", "Y", "ET", "E"}},
      {FunctionKind::IF, {"WENN", "IF", "SI", "SI", "SE"}},
      {FunctionKind::IFERROR, {"WENNFEHLER", "IFERROR", "SI.ERROR", "SIERREUR", "SE.ERRORE"}},
      {FunctionKind::IFNA, {"WENNNV", "IFNA", "SI.ND", "SI.NON.DISP", "SE.NON.DISP."}},
      {FunctionKind::IFS, {"WENNS", "IFS", "SI.CONJUNTO", "SI.CONDITIONS", "PIÙ.SE"}},
      {FunctionKind::SUM, {"SUMME", "SUM", "SUMA", "SOMME", "SOMMA"}},
      {FunctionKind::SUMIFS, {"SUMMEWENNS", "SUMIFS", "SUMAR.SI.CONJUNTO", "SOMME.SI.ENS", "SOMMA.PIÙ.SE"}},
      {FunctionKind::SUMPRODUCT, {"SUMMENPRODUKT", "SUMPRODUCT", "SUMAPRODUCTO", "SOMMEPROD", "MATR.SOMMA.PRODOTTO"}},
      {FunctionKind::PERCENTOF, {"PROZENTVON", "PERCENTOF", "PORCENTAJEDE", "POURCENTDE", "PERCENTUALE.DI"}},
      {FunctionKind::HYPERLINK, {"HYPERLINK", "HYPERLINK", "HIPERVINCULO", "LIEN_HYPERTEXTE", "COLLEG.IPERTESTUALE"}},
      {FunctionKind::INDEX, {"INDEX", "INDEX", "INDICE", "INDEX", "INDICE"}},
      {FunctionKind::MATCH, {"VERGLEICH", "MATCH", "COINCIDIR", "EQUIV", "CONFRONTA"}},
      {FunctionKind::VLOOKUP, {"SVERWEIS", "VLOOKUP", "BUSCARV", "RECHERCHEV", "CERCA.VERT"}},
      {FunctionKind::XLOOKUP, {"XVERWEIS", "XLOOKUP", "BUSCARX", "RECHERCHEX", "CERCA.X"}},
      {FunctionKind::LEN, {"LÄNGE", "LEN", "LARGO", "NBCAR", "LUNGHEZZA"}},
      {FunctionKind::TEXT, {"TEXT", "TEXT", "TEXTO", "TEXTE", "TESTO"}},
      {FunctionKind::ENCODEURL, {"URLCODIEREN", "ENCODEURL", "URLCODIF", "URLENCODAGE", "CODIFICA.URL"}},
      {FunctionKind::ECMA_CEILING, {"ECMA.CEILING", "ECMA.CEILING", "ECMA.CEILING", "ECMA.CEILING", "ECMA.CEILING"}},
      {FunctionKind::COUNT, {"ANZAHL", "COUNT", "CONTAR", "NB", "CONTA.NUMERI"}},
      {FunctionKind::BINOM_DIST_RANGE,
       {"BINOM.VERT.BEREICH", "BINOM.DIST.RANGE", "DISTR.BINOM.SERIE", "LOI.BINOMIALE.SERIE", "INTERVALLO.DISTRIB.BINOM.N."}},
      {FunctionKind::FORECAST_ETS_SEASONALITY,
       {"PROGNOSE.ETS.SAISONALITÄT", "FORECAST.ETS.SEASONALITY", "PRONOSTICO.ETS.ESTACIONALIDAD",
        "PREVISION.ETS.CARACTERESAISONNIER", "PREVISIONE.ETS.STAGIONALITÀ"}},
      {FunctionKind::LARGE, {"KGRÖSSTE", "LARGE", "K.ESIMO.MAYOR", "GRANDE.VALEUR", "GRANDE"}},
      {FunctionKind::T_INV_2T, {"T.INV.2S", "T.INV.2T", "INV.T.2C", "LOI.STUDENT.INVERSE.BILATERALE", "INV.T.2T"}},
      {FunctionKind::TDIST, {"TDIST", "TDIST", "TDIST", "TDIST", "TDIST"}},
      {FunctionKind::TODAY, {"HEUTE", "TODAY", "HOY", "AUJOURDHUI", "OGGI"}},
      {FunctionKind::YEAR, {"JAHR", "YEAR", "AÑO", "ANNEE", "ANNO"}},
      {FunctionKind::RECEIVED, {"AUSZAHLUNG", "RECEIVED", "VNA.NO.PER", "VALEUR.NOMINALE", "INTERESSI.RATA"}},
      {FunctionKind::XNPV, {"XKAPITALWERT", "XNPV", "VNA.NO.PER", "VAN.PAIEMENTS", "VAN.X"}},
      {FunctionKind::YIELDDISC, {"RENDITEDIS", "YIELDDISC", "RENDTO.DESC", "TAUX.ESCOMPTE.R", "REND.TITOLO.SCONT"}},
      {FunctionKind::TBILLEQ, {"TBILLÄQUIV", "TBILLEQ", "LETRA.DE.TEST.EQV.A.BONO", "TAUX.ESCOMPTE.R", "BOT.EQUIV"}},
      {FunctionKind::SUBTOTAL, {"TEILERGEBNIS", "SUBTOTAL", "SUBTOTALES", "SOUS.TOTAL", "SUBTOTALE"}},
  };
  for (const auto& row : rows)
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(function_name(row.kind, lang(kCodes[i])), row.name[i]) << kCodes[i] << " kind " << static_cast<int>(row.kind);
}

TEST(LanguageTable, EnglishColumnIsTheKindList) {
  const Language& en = lang("en");
  // The size is asserted first because a kind's number serves as its index into the list; a
  // shorter list would be read past its end.
  ASSERT_EQ(en.functions.size(), kFunctionKindCount);
  for (int k = 0; k < kFunctionKindCount; ++k)
    EXPECT_EQ(function_name(static_cast<FunctionKind>(k), en), english_function_name(static_cast<FunctionKind>(k)));
}

// The rules every translated column obeys.
TEST(LanguageTable, TranslatedColumnsKeepTheirRules) {
  const Language& en = lang("en");

  // Kinds that carry the English name in all five languages: the 46 listed plus the 37
  // compatibility names BETADIST (308) to ZTEST (344).
  std::set<int> common;
  for (const char* name : {"LAMBDA", "LET", "BYCOL", "BYROW", "MAP", "REDUCE", "SCAN", "MAKEARRAY", "COS", "LOG", "LOG10",
                           "LN", "MAX", "MIN", "TAN", "COT", "SEC", "EXP", "ISOMITTED", "CHOOSECOLS", "CHOOSEROWS", "EXPAND",
                           "HSTACK", "VSTACK", "WRAPCOLS", "WRAPROWS", "XMATCH", "TRIMRANGE", "TAKE", "DROP", "TOCOL", "TOROW",
                           "REGEXEXTRACT", "REGEXREPLACE", "REGEXTEST", "T", "UNICODE", "UNICHAR", "ASC", "ARRAYTOTEXT",
                           "ECMA.CEILING", "FISHER", "GAMMA", "GAUSS", "PEARSON", "DELTA"}) {
    // Going through the English names keeps the list independent of the numbering of the kinds. A
    // misspelt name ends the test here.
    auto kind = en.function_kind_by_name(name);
    ASSERT_TRUE(kind.has_value()) << name;
    common.insert(static_cast<int>(*kind));
  }
  // Relies on these kinds being numbered without a gap or a stranger between them: 344 - 308 + 1 =
  // 37.
  for (int k = static_cast<int>(FunctionKind::BETADIST); k <= static_cast<int>(FunctionKind::ZTEST); ++k) common.insert(k);
  // 46 + 37 = 83 holds only if no name is listed twice or also lies in the range, since the set
  // would swallow a duplicate.
  ASSERT_EQ(common.size(), 83u);

  // How many kinds keep their English name in each language. No count can fall below the 83 common
  // ones, and translating one more name lowers its language's count by one. English is left out,
  // as it would match itself throughout.
  const std::map<std::string, int> english_kept = {{"de", 143}, {"es", 128}, {"fr", 155}, {"it", 101}};
  // The two names used twice within one language, and the kinds that share them.
  const std::map<std::string, std::pair<FunctionKind, FunctionKind>> repeated = {
      {"es", {FunctionKind::RECEIVED, FunctionKind::XNPV}},
      {"fr", {FunctionKind::YIELDDISC, FunctionKind::TBILLEQ}},
  };

  // Starts with every kind and loses each one that some language translates, so the intersection
  // remains after the loop. HYPERLINK survives German, which keeps the word, but Spanish removes
  // it with "HIPERVINCULO".
  std::set<int> same_everywhere;
  for (int k = 0; k < kFunctionKindCount; ++k) same_everywhere.insert(k);
  std::set<std::string> accented;
  std::size_t longest = 0;
  std::vector<std::string> longest_names;

  for (const auto& [code, kept] : english_kept) {
    SCOPED_TRACE(code);
    const Language& l = lang(code.c_str());
    ASSERT_EQ(l.functions.size(), kFunctionKindCount);
    int english = 0;
    // Kinds are appended in rising order, so a shared name lists its lower kind first, as the
    // pairs in repeated do.
    std::map<std::string, std::vector<int>> by_upper;
    for (int k = 0; k < kFunctionKindCount; ++k) {
      const std::string& name = l.functions[static_cast<std::size_t>(k)];
      ASSERT_FALSE(name.empty()) << k;
      // A name with "ß" would fail here as well, because its capital form is "SS".
      EXPECT_EQ(upper(name), name) << "not in capitals: " << name;
      if (name == en.functions[static_cast<std::size_t>(k)]) ++english;
      else same_everywhere.erase(k);
      by_upper[upper(name)].push_back(k);
      if (name.find('_') != std::string::npos) {
        EXPECT_EQ(name, "LIEN_HYPERTEXTE");
      }
      icu::UnicodeString u = icu::UnicodeString::fromUTF8(name);
      // Steps by code point, not by UTF-16 unit, so a character stored as a surrogate pair would
      // be seen once and whole.
      for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const UChar32 c = u.char32At(i);
        // Letters beyond ASCII are only collected here and judged together after the last
        // language; an ASCII character must pass at once, so a blank or a hyphen fails.
        if (c > 0x7F) {
          std::string letter;
          icu::UnicodeString(c).toUTF8String(letter);
          accented.insert(letter);
        } else {
          EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_') << name;
        }
      }
      const std::size_t length = code_points(name);
      // A strictly longer name empties the list and is then added by the next test, while a tie
      // joins the names already there.
      if (length > longest) {
        longest = length;
        longest_names.clear();
      }
      if (length == longest) longest_names.push_back(name);
    }
    EXPECT_EQ(english, kept);
    for (const auto& [name, kinds] : by_upper) {
      if (kinds.size() == 1) continue;
      // Only Spanish and French have an entry, so a repeat in German or Italian stops the test
      // before the iterator is read. The whole list is compared, so a third kind sharing the name
      // fails too.
      auto it = repeated.find(code);
      ASSERT_NE(it, repeated.end()) << "repeated name " << name;
      EXPECT_EQ(kinds, (std::vector<int>{static_cast<int>(it->second.first), static_cast<int>(it->second.second)})) << name;
    }
  }
  EXPECT_EQ(same_everywhere, common);
  // Equality works both ways: an unlisted letter fails, and so does a listed one that no name uses
  // any more.
  EXPECT_EQ(accented, (std::set<std::string>{"À", "Ä", "È", "É", "Ñ", "Ö", "Ù", "Ú", "Ü"}));
  EXPECT_EQ(longest, 33u);
  EXPECT_EQ(longest_names, std::vector<std::string>{"PREVISION.ETS.CARACTERESAISONNIER"});
}

// The way back from name to kind ignores case but needs the complete name; nullopt marks a name
// the language does not know.
TEST(LanguageTable, NamesToKinds) {
  const struct {
    const char* code;
    const char* name;
    std::optional<FunctionKind> kind;
  } rows[] = {
      {"en", "sum", FunctionKind::SUM},
      {"en", "Ceiling.Math", FunctionKind::CEILING_MATH},
      {"de", "kgrößte", FunctionKind::LARGE},  // ß upper-cases to SS
      {"de", "länge", FunctionKind::LEN},
      {"it", "se.non.disp.", FunctionKind::IFNA},
      {"it", "se.non.disp", std::nullopt},  // the final dot belongs to the name
      // A name used by two kinds answers the lower one.
      {"es", "vna.no.per", FunctionKind::RECEIVED},
      {"fr", "TAUX.ESCOMPTE.R", FunctionKind::YIELDDISC},
      {"fr", "lien_hypertexte", FunctionKind::HYPERLINK},
      {"de", "SUM", std::nullopt},  // names of another language are not this one's
      {"en", "", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(lang(row.code).function_kind_by_name(row.name), row.kind) << row.code << " " << row.name;
}

TEST(LanguageTable, MalformedRecordTextIsRefused) {
  const std::string good(language_data::german_text());
  // The untouched record must decode, or the refusals below would prove nothing about the damage.
  ASSERT_TRUE(language_data::decode_record(good).has_value());

  // Searching from size - 2 steps over the closing line break, so the cut falls after the one
  // before it: "a\nb\n" becomes "a\n".
  std::string missing_line = good.substr(0, good.rfind('\n', good.size() - 2) + 1);
  std::string blank_line = good;
  // Empties the line that holds the German name of AND but keeps the number of lines, so the blank
  // itself must cause the refusal. If that line were gone from the record, find would give npos
  // and replace would throw.
  blank_line.replace(blank_line.find("\nUND\n"), 5, "\n\n");
  std::string extra_line = good + "EXTRA\n";
  std::string long_code = good;
  // The line count stays right here too; only the code grows from two letters to three. The search
  // text begins with a line break, so the code must not stand on the record's first line.
  long_code.replace(long_code.find("\nde\n"), 4, "\ndeu\n");
  for (const std::string& text : {missing_line, blank_line, extra_line, long_code, std::string()})
    EXPECT_FALSE(language_data::decode_record(text).has_value());
}

}  // namespace
}  // namespace vantrel
