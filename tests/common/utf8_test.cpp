/*
 * Checks that utf8::trim strips the six ASCII white-space characters from both ends while inner
 * spaces and the bytes of a no-break space stay.
 */
#include <gtest/gtest.h>

#include "common/utf8.h"

namespace {

TEST(Utf8Trim, DropsAsciiWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  =A1 + 1\r\n", "=A1 + 1"},
      {"a b", "a b"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // a no-break space is content
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(utf8::trim(text), trimmed) << text;
}

}  // namespace
