// The function catalog as the application receives it from libtarnell_engine.so.
#include "tarnell_engine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// One function of the catalog: its English name and the name under which workbook files store it.
struct Entry {
  std::string name;
  std::string xlsx;
};

// A null answer is recorded as a failure and read on as an empty text, because gtest's ASSERT
// macros cannot be used in a function that returns a value.
std::string catalogText() {
  char* text = tarnell_calc_catalog();
  EXPECT_NE(text, nullptr);
  std::string copy = text ? text : "";
  tarnell_calc_free(text);
  return copy;
}

// The entries in catalog order; every entry must have exactly the keys "name" and "xlsx", in
// that order in the text, both texts.
std::vector<Entry> readCatalog(const std::string& text) {
  std::vector<Entry> entries;
  // The ordered variant keeps the keys as the text has them. Plain nlohmann::json sorts them, so
  // "name" would come before "xlsx" whatever the text said.
  const nlohmann::ordered_json catalog = nlohmann::ordered_json::parse(text);
  EXPECT_TRUE(catalog.is_object());
  EXPECT_EQ(catalog.size(), 1u);
  const auto& functions = catalog.at("functions");
  EXPECT_TRUE(functions.is_array());
  for (const auto& entry : functions) {
    EXPECT_EQ(entry.size(), 2u) << entry.dump();
    // Checking the first key is enough: there are two keys, and at("xlsx") below throws if the
    // other is not that one.
    EXPECT_EQ(entry.begin().key(), "name") << entry.dump();
    entries.push_back({entry.at("name").get<std::string>(), entry.at("xlsx").get<std::string>()});
  }
  return entries;
}

// gtest builds a new fixture for each test, so every test fetches and parses the catalog anew.
class CatalogExport : public ::testing::Test {
 protected:
  // Must stay declared before entries, which is initialized from it.
  const std::string text = catalogText();
  const std::vector<Entry> entries = readCatalog(text);

  const Entry* find(const std::string& name) const {
    for (const Entry& entry : entries)
      if (entry.name == name) return &entry;
    return nullptr;
  }
  // Gives -1 for an absent name. Callers must rule that out before adding 1, or an absent name
  // would seem to stand just before the first entry.
  std::ptrdiff_t position(const std::string& name) const {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].name == name) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }
};

TEST_F(CatalogExport, ListsEveryFunctionOnceAsCompactJson) {
  EXPECT_EQ(entries.size(), 497u);
  std::set<std::string> names;
  for (const Entry& entry : entries) names.insert(entry.name);
  // As many distinct names as entries means that no name occurs twice.
  EXPECT_EQ(names.size(), 497u);
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind(R"({"functions":[{"name":"AND","xlsx":"AND"},{"name":"FALSE","xlsx":"FALSE"},)", 0), 0u);
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
}

TEST_F(CatalogExport, KeepsItsFixedOrderNotTheNumberingOfTheKinds) {
  // Stops the test here on a wrong count, since front() and back() are undefined on an empty
  // vector.
  ASSERT_EQ(entries.size(), 497u);
  EXPECT_EQ(entries.front().name, "AND");
  EXPECT_EQ(entries.back().name, "MINA");
  // Neighbours that the numeric order of the kinds would separate.
  const std::pair<const char*, const char*> adjacent[] = {
      {"MAKEARRAY", "SIN"}, {"ROUNDUP", "SUM"}, {"SUMXMY2", "ADDRESS"}, {"SHEET", "AVERAGE"},
      {"ISOWEEKNUM", "PMT"}, {"DSTDEVP", "BETA.DIST"}, {"ZTEST", "CORREL"}, {"STEYX", "FORECAST"},
  };
  for (const auto& [first, second] : adjacent) {
    ASSERT_GE(position(first), 0) << first;
    EXPECT_EQ(position(second), position(first) + 1) << first << " then " << second;
  }
}

TEST_F(CatalogExport, GivesTheNamesWorkbookFilesStore) {
  const std::map<std::string, std::string> cases = {
      {"SUM", "SUM"},
      {"XLOOKUP", "_xlfn.XLOOKUP"},
      {"FILTER", "_xlfn._xlws.FILTER"},
      {"SORT", "_xlfn._xlws.SORT"},
      {"SORTBY", "_xlfn.SORTBY"},
      {"CEILING", "CEILING"},
      {"CEILING.MATH", "_xlfn.CEILING.MATH"},
      {"FLOOR", "FLOOR"},
      {"FLOOR.MATH", "_xlfn.FLOOR.MATH"},
      {"GAMMA.DIST", "_xlfn.GAMMA.DIST"},
      {"DAYS", "_xlfn.DAYS"},
      {"ISO.CEILING", "ISO.CEILING"},
      {"GAMMA.INV", "_xlfn.GAMMA.INV"},
      {"F.TEST", "_xlfn.F.TEST"},
      {"IMTAN", "_xlfn.IMTAN"},
      {"IMSUM", "IMSUM"},
      {"LAMBDA", "_xlfn.LAMBDA"},
      {"IFERROR", "IFERROR"},
  };
  for (const auto& [name, xlsx] : cases) {
    // The pointer leads into entries, and a missing name gives null, so the assertion must come
    // before it is used.
    const Entry* entry = find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->xlsx, xlsx) << name;
  }
  // Every file name is the English name, bare or behind one of the two prefixes.
  std::size_t prefixed = 0;
  for (const Entry& entry : entries) {
    if (entry.xlsx == entry.name) continue;
    ++prefixed;
    EXPECT_TRUE(entry.xlsx == "_xlfn." + entry.name || entry.xlsx == "_xlfn._xlws." + entry.name) << entry.xlsx;
  }
  // The other 342 of the 497 functions are stored under their bare names.
  EXPECT_EQ(prefixed, 155u);
}

TEST_F(CatalogExport, IsTheSameOnEveryCallAndThread) {
  // Sized before the threads start and never resized, so each thread's reference stays valid and
  // each writes only its own string, without a lock.
  std::vector<std::string> answers(4);
  std::vector<std::thread> threads;
  for (std::string& answer : answers)
    threads.emplace_back([&answer] {
      char* result = tarnell_calc_catalog();
      answer = result ? result : "";
      tarnell_calc_free(result);
    });
  // All threads must have ended before their answers are read.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& answer : answers) EXPECT_EQ(answer, text);
}

}  // namespace
