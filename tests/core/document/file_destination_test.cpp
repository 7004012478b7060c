// The destination sheet's decisions: the proposed folder and name, the typed entries, the
// destination on disk, the folder lease and the close question's text.
#include "document/FileDestination.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The entries are std::string rather than C strings because two rows carry a NUL byte, which a C
// string would end at. Rows that are accepted leave refused at its default, and refused decides
// how expected is read.
struct DestinationNameCase {
  const char* name;
  std::string typedName;
  std::string folder;
  std::string expected;  // the path, or the sentence of the refusal
  bool refused = false;
};

// The home folder is passed in, so what a tilde expands to does not depend on the user running the
// test. The test creates none of the folders it names.
TEST(DestinationNames, TypedNamesAndFoldersAreCheckedAndCompleted) {
  const fs::path home = "/home/ada";
  // The length rows count the appended extension: 250 letters plus the five of ".xlsx" make 255
  // and pass, while 251 make 256 and are refused. A wrong extension is refused instead of
  // completed, so "Budget.csv" never becomes "Budget.csv.xlsx", but the inner dot of "v1.2
  // report.xlsx" does no harm.
  const std::vector<DestinationNameCase> cases = {
      {"extension appended", "Budget", "/data", "/data/Budget.xlsx"},
      {"trimmed", "  Budget \n", " /data\t", "/data/Budget.xlsx"},
      {"capitalised extension kept", "Budget.XLSX", "/data", "/data/Budget.XLSX"},
      {"other extension refused", "Budget.csv", "/data", "Use the .xlsx file extension.", true},
      {"dotted base name", "v1.2 report.xlsx", "/data", "/data/v1.2 report.xlsx"},
      {"only white space", "   ", "/data", tarnell::kDestinationBadName, true},
      {"dot", ".", "/data", tarnell::kDestinationBadName, true},
      {"dot dot", "..", "/data", tarnell::kDestinationBadName, true},
      {"slash", "a/b", "/data", tarnell::kDestinationBadName, true},
      {"colon", "a:b", "/data", tarnell::kDestinationBadName, true},
      {"NUL", std::string("a\0b", 3), "/data", tarnell::kDestinationBadName, true},
      {"longer than the file system takes", std::string(251, 'n'), "/data", tarnell::kDestinationLongName, true},
      {"longest the file system takes", std::string(250, 'n'), "/data", "/data/" + std::string(250, 'n') + ".xlsx"},
      {"tilde", "Budget", "~/Documents", "/home/ada/Documents/Budget.xlsx"},
      {"tilde alone", "Budget", "~", "/home/ada/Budget.xlsx"},
      {"relative folder", "Budget", "Documents", tarnell::kDestinationBadFolder, true},
      {"other user's tilde", "Budget", "~bob/x", tarnell::kDestinationBadFolder, true},
      {"empty folder", "Budget", "  ", tarnell::kDestinationBadFolder, true},
      {"folder with NUL", "Budget", std::string("/da\0ta", 6), tarnell::kDestinationBadFolder, true},
  };
  for (const DestinationNameCase& test : cases) {
    SCOPED_TRACE(test.name);
    const auto url = tarnell::validateDestinationName(test.typedName, test.folder, "xlsx", home);
    // This has to be an assertion that ends the test: the branches below read either the path or
    // the error, and only the matching one says anything useful about the row.
    ASSERT_EQ(!url, test.refused);
    if (url) {
      EXPECT_EQ(url->string(), test.expected);
    } else {
      EXPECT_EQ(url.error().message, test.expected);
    }
  }
}

// Gives each test a home folder of its own under the system's temporary folder. The process id and
// the test's name are part of its path, so tests running in parallel do not meet in one folder.
class DestinationFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("tarnell-destination-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a run that ended before its TearDown may have left a folder
    // of this name. Without the removal its Desktop or workbooks would change the answers.
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(home_); }
  fs::path home_;
};

TEST_F(DestinationFolders, AnUntitledDocumentStartsOnTheDesktopOrElseInTheHomeFolder) {
  // The Desktop is proposed only once it exists; before that the home folder itself is the answer.
  EXPECT_EQ(tarnell::defaultDestinationFolder(std::nullopt, home_), home_);
  fs::create_directories(home_ / "Desktop");
  EXPECT_EQ(tarnell::defaultDestinationFolder(std::nullopt, home_), home_ / "Desktop");
  // A document with a file proposes that file's folder, even though the Desktop exists by now.
  EXPECT_EQ(tarnell::defaultDestinationFolder(fs::path("/data/books/Budget.xlsx"), home_), fs::path("/data/books"));
}

TEST(DestinationNames, TheProposedNameFollowsTheDocument) {
  // The file's own name wins over the kept name "Kept", and its extension is exchanged for the
  // wanted one: Budget.xlsx proposed as csv gives Budget.csv.
  EXPECT_EQ(tarnell::defaultDestinationName(std::nullopt, fs::path("/d/Budget.xlsx"), "Kept", "csv"), "Budget.csv");
  EXPECT_EQ(tarnell::defaultDestinationName(std::nullopt, std::nullopt, "Imported data", "xlsx"), "Imported data.xlsx");
  EXPECT_EQ(tarnell::defaultDestinationName(std::nullopt, std::nullopt, std::nullopt, "xlsx"), "Untitled.xlsx");
  // The example workbook suggests its own name.
  EXPECT_EQ(tarnell::defaultDestinationName(std::nullopt, std::nullopt, std::nullopt, "xlsx", true), "Monthly budget.xlsx");
  // A name given as the first argument is used whole, so no second ".json" is added.
  EXPECT_EQ(tarnell::defaultDestinationName("Tarnell diagnostics.json", std::nullopt, std::nullopt, "json"),
            "Tarnell diagnostics.json");
}

TEST_F(DestinationFolders, TheDestinationOnDiskDecidesWhatHappens) {
  // A folder may carry a workbook's name. It must be told apart from an existing file, because
  // only a file can be replaced.
  fs::create_directories(home_ / "taken.xlsx");
  std::ofstream(home_ / "old.xlsx") << "x";
  EXPECT_EQ(tarnell::judgeDestination(tarnell::inspectDestination(home_ / "new.xlsx")), tarnell::DestinationVerdict::free);
  EXPECT_EQ(tarnell::judgeDestination(tarnell::inspectDestination(home_ / "old.xlsx")),
            tarnell::DestinationVerdict::existingFile);
  EXPECT_EQ(tarnell::judgeDestination(tarnell::inspectDestination(home_ / "taken.xlsx")),
            tarnell::DestinationVerdict::folderInTheWay);
  EXPECT_EQ(tarnell::judgeDestination(tarnell::inspectDestination(home_ / "missing" / "a.xlsx")),
            tarnell::DestinationVerdict::missingFolder);
  // Here the parent exists but is a regular file, old.xlsx. That counts as a missing folder too,
  // just like a parent that is not there at all.
  EXPECT_EQ(tarnell::judgeDestination(tarnell::inspectDestination(home_ / "old.xlsx" / "a.xlsx")),
            tarnell::DestinationVerdict::missingFolder);
}

TEST(DestinationLeases, AFolderLeaseCoversFilesInItAndBelowItOnly) {
  EXPECT_TRUE(tarnell::destinationInLeasedFolder("/data/books/a.xlsx", "/data/books"));
  EXPECT_TRUE(tarnell::destinationInLeasedFolder("/data/books/2024/a.xlsx", "/data/books/"));
  // The path is compared after its dots are resolved: "./x/.." cancels out and leaves
  // /data/books/a.xlsx.
  EXPECT_TRUE(tarnell::destinationInLeasedFolder("/data/books/./x/../a.xlsx", "/data/books"));
  // Whole path components are compared, not characters: "/data/bookshelf" begins with
  // "/data/books" but lies outside it.
  EXPECT_FALSE(tarnell::destinationInLeasedFolder("/data/bookshelf/a.xlsx", "/data/books"));
  EXPECT_FALSE(tarnell::destinationInLeasedFolder("/data/a.xlsx", "/data/books"));
  EXPECT_TRUE(tarnell::destinationInLeasedFolder("/a.xlsx", "/"));
}

TEST(DestinationTexts, FormatLinesAndQuestions) {
  EXPECT_EQ(tarnell::destinationFormatLine("xlsx"), "Excel workbook (.xlsx) \u00B7 Keeps workbook styling and formulas.");
  EXPECT_EQ(tarnell::destinationFormatLine("csv"), "CSV \u00B7 Values only. Formatting and other sheets are not included.");
  // An extension without a description of its own falls back to a plain sentence built from it.
  EXPECT_EQ(tarnell::destinationFormatLine("pdf"), "Save a .pdf file.");
  EXPECT_EQ(tarnell::replaceQuestionText("/d/Budget.xlsx"), "Replace Budget.xlsx?");
  EXPECT_EQ(tarnell::closeQuestionInformativeText(std::nullopt), "Your latest edits to this workbook have not been saved.");
  EXPECT_EQ(tarnell::closeQuestionInformativeText(fs::path("/d/Budget.xlsx")),
            "Your latest edits to Budget.xlsx have not been saved.");
}

}  // namespace
