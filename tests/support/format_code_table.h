#pragma once
// Number-format codes with the text each shows, shared by the test of the engine's TEXT and the
// test of the grid's display, so that both formatters answer one table.
#include <vector>

namespace format_code_table {

struct Row {
  const char* code;
  double value;
  const char* text;
};

// Scientific codes. The first six are cached texts of a real file: a lowercase "e-" shows as
// typed before a positive exponent (and "E-" before a negative one, as another file caches),
// the letter and sign stand where they are written, and percent signs and commas after the
// digits do not scale a scientific value.
inline const std::vector<Row>& scientific_rows() {
  static const std::vector<Row> rows{
      {"|#,e-#|", 123456.789, "|1e5|"},
      {"|#e-#,|", 123456.789, "|1e5|"},
      {"|#%e-#|", 123456.789, "|1%e5|"},
      {"|#e-#%|", 123456.789, "|1e5%|"},
      {"|#|e-|#|", 123456.789, "|1|e|5|"},
      {"|#.#|e-|#|", 123456.789, "|1.2|e|5|"},
      // Their neighbours.
      {"|#e-#|", 123456.789, "|1e5|"},
      {"|#e-#|", 0.000123, "|1E-4|"},
      {"0.0e-0", 0.00012, "1.2E-4"},
      {"0.0e-0", 1500, "1.5e3"},
      {"0e0", 0.00001, "1e-5"},
      {"0e0", 123456.789, "1e5"},
      {"0.00e+00", 123456.789, "1.23E+05"},
      {"|#E-#|", 123456.789, "|1E5|"},
      {"|#|E+|#|", 123456.789, "|1|E+|5|"},
      {"0.0E+0%", 123456.789, "1.2E+5%"},
      {"0.0,E+0", 123456.789, "1.2E+5"},
      {"0.00E+00", 123456.789, "1.23E+05"},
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
  };
  return rows;
}

}  // namespace format_code_table
