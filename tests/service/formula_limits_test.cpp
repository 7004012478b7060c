// The formula limits checked before the engine parses a request's formula: exact boundaries of
// the byte, token and nesting counts, and what counts as a token.
#include <gtest/gtest.h>

#include <string>

#include "build/model_build.h"

namespace tarnell::service {
namespace {

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string limit_message(const std::string& formula) {
  const vantrel::Status status = bridge::check_formula_limits(formula);
  return status ? "" : status.error().message;
}

TEST(FormulaLimits, BoundariesAndTokenCounts) {
  struct Case {
    const char* name;
    std::string formula;
    const char* message;
  };
  const char* tokens = "Formula exceeds 1,024 tokens";
  const Case cases[] = {
      // "=A1+B1" counts 4 tokens: 1,020 more make exactly 1,024, one more is too many.
      {"=A1+B1 and 1,020 tokens", "=A1+B1" + repeated("+1", 510), ""},
      {"=A1+B1 and 1,021 tokens", "=A1+B1" + repeated("+1", 510) + "+", tokens},
      // "=SUM( A1 , B1 )" counts 7: the spaces count nothing.
      {"=SUM( A1 , B1 ) and 1,017 tokens", "=SUM( A1 , B1 )" + repeated("+1", 508) + "+", ""},
      {"=SUM( A1 , B1 ) and 1,018 tokens", "=SUM( A1 , B1 )" + repeated("+1", 509), tokens},
      // A quoted text is one token whatever it holds, brackets included.
      {"quoted brackets", "=\"" + repeated("(", 500) + "\"&'" + repeated("a b ", 300) + "'!A1", ""},
      // As short as a formula can be and still be too deep, or as long as one can be and still
      // be within the limits unread.
      {"128 opening brackets alone", repeated("(", 128), ""},
      {"129 opening brackets alone", repeated("(", 129), "Formula nesting exceeds 128 levels"},
      {"127 levels in 130 bytes", "=" + repeated("(", 127) + "A1", ""},
      {"128 levels", "=" + repeated("(", 128) + "1" + repeated(")", 128), ""},
      {"129 levels", "=" + repeated("(", 129) + "1" + repeated(")", 129), "Formula nesting exceeds 128 levels"},
      // The depth may go below zero, which leaves room for one more level.
      {"a closing bracket first", "=)" + repeated("(", 129), ""},
      {"a closing bracket first, then 130 levels", "=)" + repeated("(", 130), "Formula nesting exceeds 128 levels"},
      {"letters beyond ASCII join a word", "=" + repeated("é", 3000), ""},
      {"16,384 bytes", "=\"" + std::string(16'381, 'x') + "\"", ""},
      {"16,385 bytes", "=\"" + std::string(16'382, 'x') + "\"", "Formula exceeds the 16 KB limit"},
  };
  for (const Case& c : cases) EXPECT_EQ(limit_message(c.formula), c.message) << c.name;
}

}  // namespace
}  // namespace tarnell::service
