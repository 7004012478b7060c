// Where a hyperlink leads and what is allowed to open: the final URL's scheme, hosts of file
// URLs, relative targets against the workbook's folder and hyperlink base, and local programs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/CommandRegistry.h"
#include "notes/LinkOpening.h"
#include "platform/LinkOpener.h"

namespace tarnell {
namespace {

namespace lm = link_messages;

// Checks the way from a hyperlink record to a URL handed to the system. resolveHyperlinkTarget
// works on strings and paths alone and gives a URL, a local path where there is one, or a refusal;
// localLinkRefusal then looks at what lies on disk, so its tests need real files in a temporary
// folder. The last test sends links through the registered command and sees refusals of both
// kinds. It swaps the shared LinkOpener for a recorder, which must be put back before the test
// ends.
HyperlinkFields linkOpeningLink(std::optional<std::string> target, std::optional<std::string> location = {}) {
  HyperlinkFields link;
  link.id = "L";
  link.range = MergeRange{{0, 0}, {0, 0}};
  link.target = std::move(target);
  link.location = std::move(location);
  return link;
}

TEST(LinkOpening, TheFinalURLIsCheckedAfterTheBaseIsApplied) {
  const std::filesystem::path book = "/home/ann/work/book.xlsx";
  struct Case {
    const char* name;
    std::optional<std::string> target;
    std::optional<std::string> location;
    std::optional<std::filesystem::path> file;
    std::optional<std::string> base;
    std::string url;                  // expected URL, or empty
    std::optional<std::string> path;  // expected local path
    // Null means the link is accepted and url and path are compared; otherwise the message alone
    // is compared, so those rows leave url empty.
    const char* refusal;
  };
  // A base without a final slash still counts as a folder: "shared" with "x.txt" gives
  // /home/ann/work/shared/x.txt, where plain URL joining would drop the last segment. The web base
  // also shows that spaces around a base are trimmed, and that a relative target can end as a web
  // URL with no local path.
  const std::vector<Case> cases = {
      {"web", "https://example.org/a?b=1", {}, book, {}, "https://example.org/a?b=1", {}, nullptr},
      {"capital scheme", "HTTPS://example.org/", {}, book, {}, "https://example.org/", {}, nullptr},
      {"mail", "mailto:ann@example.org", {}, {}, {}, "mailto:ann@example.org", {}, nullptr},
      {"fragment from the location", "http://example.org/doc#old", "part2", book, {}, "http://example.org/doc#part2", {}, nullptr},
      {"ftp", "ftp://example.org/file", {}, book, {}, "", {}, lm::kProtocol},
      {"script", "javascript://%0aalert(1)", {}, book, {}, "", {}, lm::kProtocol},
      {"file with a host", "file://server/share/x.xlsx", {}, book, {}, "", {}, lm::kProtocol},
      {"file on this machine", "file:///tmp/a%20b.txt", {}, book, {}, "file:///tmp/a%20b.txt", "/tmp/a b.txt", nullptr},
      {"empty target", "", {}, book, {}, "", {}, lm::kInternal},
      {"relative, unsaved", "docs\\report.xlsx", {}, {}, {}, "", {}, lm::kUnsaved},
      {"relative with backslashes", "docs\\report.xlsx", {}, book, {}, "file:///home/ann/work/docs/report.xlsx",
       "/home/ann/work/docs/report.xlsx", nullptr},
      {"relative climbing", "../other/x.txt", {}, book, {}, "file:///home/ann/other/x.txt", "/home/ann/other/x.txt", nullptr},
      {"base without slash", "x.txt", {}, book, "shared", "file:///home/ann/work/shared/x.txt",
       "/home/ann/work/shared/x.txt", nullptr},
      {"web base", "page.html", {}, book, " https://example.org/docs ", "https://example.org/docs/page.html", {}, nullptr},
      {"network base", "x.txt", {}, book, "smb://host/share/", "", {}, lm::kProtocol},
      {"file base with a host", "x.txt", {}, book, "file://host/share", "", {}, lm::kProtocol},
  };
  for (const Case& item : cases) {
    const Outcome<ResolvedLink> resolved = resolveHyperlinkTarget(linkOpeningLink(item.target, item.location), item.file, item.base);
    if (item.refusal) {
      // The streamed text is evaluated only when the assertion fails, which is when a value exists
      // to read the URL from.
      ASSERT_FALSE(resolved) << item.name << " gave " << resolved->url;
      EXPECT_EQ(resolved.error().message, item.refusal) << item.name;
      continue;
    }
    ASSERT_TRUE(resolved) << item.name << ": " << resolved.error().message;
    EXPECT_EQ(resolved->url, item.url) << item.name;
    EXPECT_EQ(resolved->path, item.path) << item.name;
  }
}

// Gives each test a real folder, because permission bits, folders and symbolic links can't be
// judged from a path string.
class LinkOpeningFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart. Tests within one process
    // reuse the name, so TearDown has to empty it between them.
    folder_ = std::filesystem::temp_directory_path() / ("tarnell-links-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_ / "docs");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Writes a one-byte file and returns its path. The temporary stream closes at the end of its
  // statement, and the mode is then set explicitly because the umask would alter the one given at
  // creation.
  std::string make(const std::string& name, mode_t mode) {
    const std::filesystem::path file = folder_ / name;
    std::ofstream(file) << "x";
    ::chmod(file.c_str(), mode);
    return file.string();
  }
  std::filesystem::path folder_;
};

TEST_F(LinkOpeningFolder, OnlyDocumentsAndFoldersOpenLocally) {
  EXPECT_EQ(localLinkRefusal(make("report.txt", 0644)), std::nullopt);
  // A folder normally carries execute bits, which for it mean search permission, so it has to be
  // accepted in spite of the rule that refuses executable files.
  EXPECT_EQ(localLinkRefusal((folder_ / "docs").string()), std::nullopt);
  EXPECT_EQ(localLinkRefusal(make("run.sh", 0755)), std::optional<std::string>(lm::kProgram));
  // Mode 0610 gives execute permission to the group alone, so testing just the owner's bit would
  // let this file through.
  EXPECT_EQ(localLinkRefusal(make("group.bin", 0610)), std::optional<std::string>(lm::kProgram));
  // Has the same mode as report.txt, so the refusal comes from the extension, matched without
  // regard to case.
  EXPECT_EQ(localLinkRefusal(make("app.DESKTOP", 0644)), std::optional<std::string>(lm::kProgram));
  const std::string missing = (folder_ / "gone.txt").string();
  EXPECT_EQ(localLinkRefusal(missing),
            "The linked file is unavailable at " + missing + ". Edit the hyperlink to choose its new location.");
  // Relies on run.sh made above. The .txt name of the link must not hide that it leads to a
  // program.
  std::filesystem::create_symlink(folder_ / "run.sh", folder_ / "alias.txt");
  EXPECT_EQ(localLinkRefusal((folder_ / "alias.txt").string()), std::optional<std::string>(lm::kProgram));
}

// Stands in for the system's opener, so no browser or mail program starts. It notes the URL before
// answering, which means attempts answered with false are recorded too.
class LinkOpeningRecorder final : public LinkOpener {
 public:
  bool open(const std::string& url) override {
    urls.push_back(url);
    return answer;
  }
  std::vector<std::string> urls;
  bool answer = true;
};

TEST_F(LinkOpeningFolder, OpenHyperlinkHandsTheURLToTheOpenerOnlyWhenAllowed) {
  const auto recorder = std::make_shared<LinkOpeningRecorder>();
  // The opener is shared by the whole process. Keep to EXPECT checks below: a failed ASSERT would
  // return before the old opener is restored.
  const std::shared_ptr<LinkOpener> before = linkOpener();
  setLinkOpener(recorder);
  make("report.txt", 0644);
  make("tool", 0755);
  Workbook book = newWorkbook();
  // Each call links cell A1 in a fresh copy of the book, so links from earlier calls can't affect
  // the result.
  const auto run = [&](std::string target, nlohmann::json args = nlohmann::json::object()) {
    Workbook linked = book;
    linked.sheets[0].hyperlinks = std::vector<CellHyperlink>{hyperlinkRecord(linkOpeningLink(std::move(target)))};
    CommandContext context;
    context.book = std::make_shared<const Workbook>(linked);
    context.sheetID = linked.sheets[0].id;
    // No such file is created; the path just supplies the folder against which "tool" and
    // "report.txt" are resolved.
    context.documentFile = folder_ / "book.xlsx";
    context.args = std::move(args);
    return CommandRegistry::shared().run("openHyperlink:", context);
  };
  // An empty string means "not refused", which is not yet "opened": the first report.txt call
  // below gives it without reaching the opener.
  const auto refusal = [](const CommandEffect& effect) {
    return effect.refused() ? std::get<Refusal>(effect.change).message : std::string();
  };
  EXPECT_EQ(refusal(run("https://example.org/")), "");
  EXPECT_EQ(refusal(run("mailto:ann@example.org")), "");
  EXPECT_EQ(refusal(run("ftp://example.org/")), lm::kProtocol);
  EXPECT_EQ(refusal(run("tool")), lm::kProgram);
  // A local document opens once its path is confirmed.
  EXPECT_EQ(refusal(run("report.txt")), "");
  EXPECT_EQ(refusal(run("report.txt", {{"path", (folder_ / "report.txt").string()}})), "");
  // Six calls leave three URLs. The ftp link and the program were refused, and report.txt appears
  // once because the call without a path argument passed nothing on.
  EXPECT_EQ(recorder->urls, (std::vector<std::string>{"https://example.org/", "mailto:ann@example.org",
                                                       "file://" + (folder_ / "report.txt").string()}));
  recorder->answer = false;
  // The link is allowed, so this message can come only from the opener's false answer.
  EXPECT_EQ(refusal(run("https://example.org/")), lm::kNotOpened);
  setLinkOpener(before);
}

}  // namespace
}  // namespace tarnell
