// The eight-bytes-at-a-time scan for the plain stretch of a JSON text must stop exactly where a
// byte-by-byte scan stops: at the first quote, backslash, control character or non-ASCII byte.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/JsonTextScan.h"

namespace tarnell {
namespace {

std::size_t jsonTextScanOneByOne(const std::string& text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return i;
  }
  return text.size();
}

std::size_t jsonTextScanFast(const std::string& text, std::size_t from) {
  return static_cast<std::size_t>(jsontext::plainRunEnd(text.data() + from, text.data() + text.size()) - text.data());
}

TEST(JsonTextScan, StopsAtEachStoppingByteWhereverItStandsInAWord) {
  // Every byte that stops the scan and its plain neighbours, at every place in runs of up to
  // three words, after a start at every offset into the first word.
  const std::string stoppers = std::string("\"\\\x1f\x01\x7f", 5) + std::string(1, '\0') + "\x80\xc3\xff";
  for (unsigned char stopper : stoppers) {
    for (std::size_t length = 1; length <= 24; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(' ' + (i * 7) % 95);  // printable
        for (char& c : text)
          if (c == '"' || c == '\\') c = '!';
        text[at] = static_cast<char>(stopper);
        for (std::size_t from = 0; from <= at; ++from)
          EXPECT_EQ(jsonTextScanFast(text, from), jsonTextScanOneByOne(text, from))
              << "byte " << static_cast<int>(stopper) << ", length " << length << ", at " << at << ", from " << from;
      }
    }
  }
  // A text of plain bytes only is passed whole, and so is an empty one.
  const std::string plain = " !#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~";
  EXPECT_EQ(jsonTextScanFast(plain, 0), plain.size());
  EXPECT_EQ(jsonTextScanFast(std::string(), 0), 0U);
}

TEST(JsonTextScan, MatchesTheByteByByteScanOnRandomTexts) {
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> length(0, 80);
  std::uniform_int_distribution<int> plainByte(0x20, 0x7e);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::uniform_int_distribution<int> rare(0, 40);
  for (int round = 0; round < 20000; ++round) {
    std::string text(static_cast<std::size_t>(length(random)), ' ');
    for (char& c : text) c = static_cast<char>(rare(random) == 0 ? anyByte(random) : plainByte(random));
    for (std::size_t from = 0; from <= text.size(); from += 3)
      ASSERT_EQ(jsonTextScanFast(text, from), jsonTextScanOneByOne(text, from)) << round << " from " << from;
  }
}

}  // namespace
}  // namespace tarnell
