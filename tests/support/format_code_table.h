#pragma once
// Number-format codes with the text each shows, shared by the test of the engine's TEXT and the
// test of the grid's display, so that both formatters answer one table.
#include <vector>

namespace format_code_table {

struct Row {
  const char* code;
  double value;
  // What TEXT writes. The grid writes a negative value's sign as the minus sign U+2212 instead
  // of "-", in the same place: before everything else.
  const char* text;
};

// Scientific codes. The first six of each letter are cached texts of a real file: the letter of
// "e+" and "e-" keeps its case, stands where it is written and the sign with the exponent's
// digits, and percent signs and commas after the digits do not scale a scientific value. A zero
// shows one mantissa digit even under "#" and "?" (cached texts too).
inline const std::vector<Row>& scientific_rows() {
  static const std::vector<Row> rows{
      {"|#,e+#|", 123456.789, "|1e+5|"},
      {"|#e+#,|", 123456.789, "|1e+5|"},
      {"|#%e+#|", 123456.789, "|1%e+5|"},
      {"|#e+#%|", 123456.789, "|1e+5%|"},
      {"|#|e+|#|", 123456.789, "|1|e|+5|"},
      {"|####.####|e+|#|", 123456.789, "|12.3457|e|+4|"},
      // Their neighbours: zero, negative values and exponents, "0" and "?" placeholders (the
      // sign goes before a "?" placeholder's space, as before its digit).
      {"|#|e+|#|", -123456.789, "-|1|e|+5|"},
      {"|#|e+|#|", 0.000123, "|1|e|-4|"},
      {"|#|e+|#|", -0.000123, "-|1|e|-4|"},
      {"|#|e+|#|", 5e-10, "|5|e|-10|"},
      {"|0|e+|00|", 123456.789, "|1|e|+05|"},
      {"|0|e+|00|", 0.000123, "|1|e|-04|"},
      {"|0|e+|00|", 0, "|0|e|+00|"},
      {"|?|e+|??|", 123456.789, "|1|e|+ 5|"},
      {"|?|e+|??|", 0.000123, "|1|e|- 4|"},
      {"|#|e+|0|0|", 123456.789, "|1|e|+0|5|"},
      {"|#|e+\"ab\"|#|", 123456.789, "|1|eab|+5|"},
      {"0.00e+00", 0, "0.00e+00"},
      {"#e+#", -0.000123, "-1e-4"},
      {"0.00e+00", 123456.789, "1.23e+05"},
      {"0.00e+00", 0.000123, "1.23e-04"},
      {"##0.0e+0", 123456.789, "123.5e+3"},
      {"|#|E+|#|", 123456.789, "|1|E|+5|"},
      {"|#|E+|#|", 0.000123, "|1|E|-4|"},
      {"|#|E-|#|", 0.000123, "|1|E|-4|"},
      {"|#|e-|#|", 0.000123, "|1|e|-4|"},
      {"|#,e-#|", 123456.789, "|1e5|"},
      {"|#e-#,|", 123456.789, "|1e5|"},
      {"|#%e-#|", 123456.789, "|1%e5|"},
      {"|#e-#%|", 123456.789, "|1e5%|"},
      {"|#|e-|#|", 123456.789, "|1|e|5|"},
      {"|#.#|e-|#|", 123456.789, "|1.2|e|5|"},
      // Their neighbours.
      {"|#e-#|", 123456.789, "|1e5|"},
      {"|#e-#|", 0.000123, "|1e-4|"},
      {"0.0e-0", 0.00012, "1.2e-4"},
      {"0.0e-0", 1500, "1.5e3"},
      {"0e0", 0.00001, "1e-5"},
      {"0e0", 123456.789, "1e5"},
      {"|#E-#|", 123456.789, "|1E5|"},
      {"0.0E+0%", 123456.789, "1.2E+5%"},
      {"0.0,E+0", 123456.789, "1.2E+5"},
      {"0.00E+00", 123456.789, "1.23E+05"},
      // Negative exponents keep the letter's case; zero shows one mantissa digit under every
      // placeholder (the first six are a real file's cached texts).
      {"|#,e-#|", 0.0000123456789, "|1e-5|"},
      {"|#|e-|#|", 0.0000123456789, "|1|e|-5|"},
      {"|#,e-#|", 0, "|0e0|"},
      {"|#.#|e-|#|", 0, "|0.|e|0|"},
      {"|?|e-|?|", 0, "|0|e|0|"},
      {"|#.#|E+|#|", 0, "|0.|E|+0|"},
      {"|#|e-|#|", -0.0000123456789, "-|1|e|-5|"},
      {"|#.#|e-|#|", -0.0000123456789, "-|1.2|e|-5|"},
      {"|#|E-|#|", 0.0000123456789, "|1|E|-5|"},
      {"|#|E-|#|", -0.0000123456789, "-|1|E|-5|"},
      {"|#|e+|#|", -0.0000123456789, "-|1|e|-5|"},
      {"|#,E-#|", 0, "|0E0|"},
      {"|#|E-|#|", 0, "|0|E|0|"},
      {"|?|E+|?|", 0, "|0|E|+0|"},
      {"|#|e+|#|", 0, "|0|e|+0|"},
      {"|0|e-|0|", 0, "|0|e|0|"},
      {"|?.?|e+|?|", 0, "|0. |e|+0|"},
      {"|#|e-|#|", -0.0, "|0|e|0|"},
      // Several integer placeholders step the exponent in their count (engineering form).
      {"##0.0E+0", 123456.789, "123.5E+3"},
      {"##0.0E+0", 12345, "12.3E+3"},
      {"##0.0E+0", 0.5, "500.0E-3"},
      // Without a scientific mark a percent sign and a trailing comma still scale.
      {"0%", 0.5, "50%"},
      {"0,", 123456.789, "123"},
  };
  return rows;
}

// Elapsed-time codes: every elapsed token shows the elapsed total, quoted texts included (a
// real file's cached texts).
inline const std::vector<Row>& elapsed_rows() {
  static const std::vector<Row> rows{
      {"\"It was \"[h]\" [yes, \"[h]\"] hours and \"mm:ss", 3.125 + 90.0 / 86400, "It was 75 [yes, 75] hours and 01:30"},
      {"\"It was \"[s]\" [yes, \"[s]\"] seconds\"", 0.001, "It was 86 [yes, 86] seconds"},
      {"[m]\" min (\"[m]\")\"", 0.5, "720 min (720)"},
      {"[h]:mm\" or \"[mm]\" min\"", 1.5, "36:00 or 2160 min"},
      // A plain hour beside an elapsed hour, and a plain second beside an elapsed second, show
      // the elapsed count too (a real file's cached texts, and before it as other spreadsheets
      // show it); minutes of the hour and seconds of the minute stay as they are.
      {"\"It was \"[h]\" [yes, \"h\"] hours and \"mm:ss", 3.14159, "It was 75 [yes, 75] hours and 23:53"},
      {"[s]\" [yes, \"ss\"] seconds\"", 3.14159, "271433 [yes, 271433] seconds"},
      {"h\" then \"[h]", 3.14159, "75 then 75"},
      {"[hh]\" then \"hh", 3.14159, "75 then 75"},
      {"ss\" then \"[s]", 3.14159, "271433 then 271433"},
      {"[h]\" then \"ss", 3.14159, "75 then 53"},
      {"[h]\" then \"h:mm:ss", 1.5, "36 then 36:00:00"},
  };
  return rows;
}

// The General format: numbers plainly in at most eleven characters besides the sign, else one
// digit, up to five decimals and an exponent. The binary noise of a difference does not show
// (1,579,155.55 - 1,589,019.74 is -9864.189999999944).
inline const std::vector<Row>& general_rows() {
  static const std::vector<Row> rows{
      {"General", -9864.189999999944, "-9864.19"},
      {"General", -32617.94999999972, "-32617.95"},
      {"General", -404646.879999999, "-404646.88"},
      {"General", 0.30000000000000004, "0.3"},
      {"General", 314.15926535897933, "314.1592654"},
      {"General", 3836667, "3836667"},
      {"General", 12345678901, "12345678901"},
      {"General", 123456789012, "1.23457E+11"},
      {"General", 0.000012345, "0.000012345"},
      {"General", 1.5e-9, "1.5E-09"},
  };
  return rows;
}

}  // namespace format_code_table
