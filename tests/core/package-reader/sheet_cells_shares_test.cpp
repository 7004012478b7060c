// A large sheet's rows are scanned in chunks side by side: the workbook (or the refusal's
// sentence) must be exactly what the one pass over the same bytes gives, for every form a
// sheetData takes and wherever the chunks happen to begin.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "package_builder.h"
#include "import_helpers.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/SheetCells.h"
#include "heavy_test.h"
#include "test_slices.h"

namespace tarnell {
namespace {

using packagetest::Package;

// Reads in shares as the test asks for the scope's life, then as the program does again.
class SharesSharingScope {
 public:
  // A threshold of 0 bytes lets even the small sheets of these tests be read in shares. The
  // settings belong to the whole process, so two scopes must not be alive at once.
  SharesSharingScope(unsigned shares, unsigned chunks) {
    sheetCellSharing().fromBytes = 0;
    sheetCellSharing().shares = shares;
    sheetCellSharing().chunks = chunks;
  }
  ~SharesSharingScope() {
    // 0 means that no count is asked for, which leaves the choice of shares and chunks to the
    // reader.
    sheetCellSharing().shares = 0;
    sheetCellSharing().chunks = 0;
  }
};

// The workbook as a comparable outcome: the whole model, or the refusal's sentence.
struct SharesRead {
  // sharesReadWith fills either the workbook or the refusal, so an empty optional means the import
  // was refused.
  std::optional<Workbook> workbook;
  std::string refusal;
  bool shared = false;  // the sheet was read in shares
};

// One share is the one pass that the other readings are measured against. With chunks left at 0
// the reader picks the count itself.
SharesRead sharesReadWith(const std::function<ImportOutcome()>& open, unsigned shares, unsigned chunks = 0) {
  // Has to be made before open() runs and to live until it is done, since the import looks at the
  // settings while it reads.
  const SharesSharingScope scope(shares, chunks);
  // Whether sharing took place is told by the counter moving between here and the end of the
  // import. It is one counter for the process, so another import running at the same time would
  // blur the answer.
  const std::size_t before = sheetCellSharing().reads.load();
  ImportOutcome outcome = open();
  SharesRead read;
  read.shared = sheetCellSharing().reads.load() != before;
  if (outcome) {
    read.workbook = std::move(outcome).value();
  } else {
    read.refusal = outcome.error().error.message;
  }
  return read;
}

// What reading the cells gives a workbook, compared field by field (the sheets' ids and the ids
// of their other features are made anew at each import).
void expectSameCells(const Workbook& split, const Workbook& onePass, const std::string& label) {
  // The loop below uses one index for both workbooks, so unequal counts have to stop here. The
  // ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(split.sheets.size(), onePass.sheets.size()) << label;
  for (std::size_t i = 0; i < split.sheets.size(); ++i) {
    const Sheet& a = split.sheets[i];
    const Sheet& b = onePass.sheets[i];
    EXPECT_EQ(a.name, b.name) << label;
    // With EXPECT_TRUE a mismatch prints the label and the sheet's name, where EXPECT_EQ would try
    // to print both sets of cells. The size check after it then tells whether cells were lost or
    // added, or only differ.
    EXPECT_TRUE(a.cells == b.cells) << label << ", sheet " << b.name;
    EXPECT_EQ(a.cells.size(), b.cells.size()) << label;
    EXPECT_TRUE(a.heights == b.heights) << label;
    EXPECT_TRUE(a.hiddenRows == b.hiddenRows) << label;
    EXPECT_TRUE(a.rowStyles == b.rowStyles) << label;
    EXPECT_TRUE(a.rowOutlines == b.rowOutlines) << label;
    EXPECT_TRUE(a.arrayRanges == b.arrayRanges) << label;
    EXPECT_EQ(a.rowCount, b.rowCount) << label;
    EXPECT_EQ(a.columnCount, b.columnCount) << label;
  }
  EXPECT_EQ(split.storedCellCount(), onePass.storedCellCount()) << label;
  // The block below asks only the split workbook for its source and then reads both, so the two
  // must agree before it.
  ASSERT_EQ(split.source.has_value(), onePass.source.has_value()) << label;
  if (split.source) {
    // The lists must agree in order and in number too: a warning raised once per chunk, or in the
    // order the chunks finish, would fail here.
    EXPECT_EQ(split.source->warnings, onePass.source->warnings) << label;
  }
}

// The same package in one pass and in 2 to 9 shares, of one chunk each and of the program's
// count, gives the same result.
void expectSameInShares(const Package& package, const std::string& label, bool mustShare,
                        const std::vector<unsigned>& shareCounts = {2, 3, 4, 5, 6, 7, 8, 9}) {
  // The bytes are built once, so that all readings see the same input and a difference can only
  // come from the way it was divided.
  const SharedBytes bytes = package.bytes();
  const auto open = [&] { return importExcelWorkbook(bytes); };
  const SharesRead onePass = sharesReadWith(open, 1);
  // If the reference itself had been read in shares, the comparisons below would hold shares
  // against shares and could agree on the same mistake.
  ASSERT_FALSE(onePass.shared) << label;
  bool anyShared = false;
  // One chunk per share first, then the reader's own count. With the eight default share counts
  // that makes 16 split readings besides the reference, and the chunks begin at different bytes
  // from one to the next.
  for (unsigned chunks : {1u, 0u}) {
    for (unsigned shares : shareCounts) {
      const std::string split = label + " in " + std::to_string(shares) + " shares of " +
                                (chunks == 0 ? std::string("the usual count of") : std::to_string(chunks)) + " chunks";
      const SharesRead read = sharesReadWith(open, shares, chunks);
      // A single split may fall back to the one pass, so the result is gathered over all of them
      // and judged at the end.
      anyShared = anyShared || read.shared;
      // Compared for successful imports as well, where both sentences are empty.
      EXPECT_EQ(read.refusal, onePass.refusal) << split;
      // Keeps the next line from dereferencing a missing workbook when only one of the two
      // readings was refused.
      ASSERT_EQ(read.workbook.has_value(), onePass.workbook.has_value()) << split;
      if (onePass.workbook) expectSameCells(*read.workbook, *onePass.workbook, split);
    }
  }
  // Without this, a reader that falls back to the one pass each time would meet all the
  // comparisons above. A false mustShare asks for nothing: it does not forbid sharing.
  if (mustShare) {
    EXPECT_TRUE(anyShared) << label << " was never read in shares";
  }
}

// `rows` rows made by `row(n)` (n from 1), with `first` before them and `last` after them.
std::string sharesRows(int rows, const std::function<std::string(int)>& row, const std::string& first = "",
                   const std::string& last = "") {
  std::string xml = first;
  for (int n = 1; n <= rows; ++n) xml += row(n);
  return xml + last;
}

std::string sharesNumber(int value) { return std::to_string(value); }

// The sheet under test is Data. The sheet Other has one formula cell that refers to it, which the
// cell limit test counts on. A sheetXml that is not empty replaces the whole worksheet part, and
// sheetData is then ignored. Formats 0 to 3 and shared strings 0 to 3 are what the s attributes
// and string indexes in the forms below point to; the last shared string is escaped row markup
// that must stay text.
Package sharesPackage(const std::string& sheetData, const std::string& sheetXml = "") {
  Package package = packagetest::minimalPackage({"Data", "Other"});
  package.set("xl/worksheets/sheet1.xml", sheetXml.empty() ? packagetest::sheetDataXml(sheetData) : sheetXml);
  package.set("xl/worksheets/sheet2.xml",
              packagetest::sheetDataXml("<row r=\"1\"><c r=\"A1\"><f>SUM(Data!A1:A9)</f><v>1</v></c></row>"));
  package.set("xl/styles.xml",
              packagetest::stylesXml("<fonts count=\"2\"><font><sz val=\"11\"/></font><font><b/></font></fonts>"
                                     "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\"/><xf numFmtId=\"10\" fontId=\"1\"/>"
                                     "<xf numFmtId=\"0\" fontId=\"0\" quotePrefix=\"1\"/><xf numFmtId=\"14\" fontId=\"0\"/>"
                                     "</cellXfs>"));
  package.set("xl/sharedStrings.xml",
              std::string("<sst xmlns=\"") + packagetest::kMainNamespace +
                  "\"><si><t>plain</t></si><si><r><rPr><b/></rPr><t>bold</t></r><r><t xml:space=\"preserve\"> tail</t></r>"
                  "</si><si><t>12</t></si><si><t>&lt;row r=\"3\"&gt;</t></si></sst>");
  return package;
}

// One shape of sheetData to be read whole and in shares. The name ends up in the labels of
// failures.
struct SharesSheetForm {
  const char* name;
  std::string sheetData;
  bool mustShare = true;  // well-formed with numbered rows: some split must be taken
};

// The well-formed shapes come first, then the faults. A form states no expected cells of its own:
// the one pass over the same bytes is the measure.
std::vector<SharesSheetForm> sharesSheetForms() {
  std::vector<SharesSheetForm> forms;
  // Row 5, for example, has 35.25 in A5, shared string 1 in B5, the formula A5*2>B5 in C5, true in
  // D5 and an error in E5. The shared string index goes round 0 to 3, so the rich string and the
  // one that looks like markup both come up.
  const auto plain = [](int r) {
    return "<row r=\"" + sharesNumber(r) + "\"><c r=\"A" + sharesNumber(r) + "\"><v>" + sharesNumber(r * 7) + ".25</v></c><c r=\"B" + sharesNumber(r) +
           "\" t=\"s\" s=\"1\"><v>" + sharesNumber(r % 4) + "</v></c><c r=\"C" + sharesNumber(r) + "\"><f>A" + sharesNumber(r) + "*2&gt;B" + sharesNumber(r) +
           "</f><v>1</v></c><c r=\"D" + sharesNumber(r) + "\" t=\"b\"><v>" + sharesNumber(r % 2) + "</v></c><c r=\"E" + sharesNumber(r) +
           "\" t=\"e\"><v>#N/A</v></c></row>";
  };
  forms.push_back({"numbers, strings, formulas, logicals and errors", sharesRows(60, plain)});
  // Only the first row says its number; each later one is the row before it plus one. A chunk that
  // begins in the middle cannot know where it stands from its own bytes, so no split is demanded.
  forms.push_back({"rows without r after the first",
                   sharesRows(60, [](int r) { return (r == 1 ? std::string("<row r=\"1\">") : "<row>") + "<c r=\"A" + sharesNumber(r) + "\"><v>" + sharesNumber(r) + "</v></c></row>"; }),
                   false});
  // Odd rows carry their number and even ones follow from the row before, so a place to begin may
  // or may not say which row it is. The cells have no r either and count from column A.
  forms.push_back({"every other row without r",
                   sharesRows(60, [](int r) {
                     return (r % 2 == 1 ? "<row r=\"" + sharesNumber(r) + "\">" : std::string("<row>")) + "<c><v>" + sharesNumber(r) +
                            "</v></c><c><v>x</v></c></row>";
                   }),
                   false});
  // Only even rows exist, and a cell without r goes one column to the right of the cell before it.
  // For r = 3 that gives A6, B6, F6 and then G6: the last one depends on the explicit F6, not on
  // being fourth.
  forms.push_back({"cells without r", sharesRows(60, [](int r) {
                     return "<row r=\"" + sharesNumber(r * 2) + "\"><c><v>" + sharesNumber(r) + "</v></c><c t=\"str\"><v>t" + sharesNumber(r) +
                            "</v></c><c r=\"F" + sharesNumber(r * 2) + "\"><v>1</v></c><c><v>2</v></c></row>";
                   })});
  // The row markup in the text is escaped, so the bytes hold no real row tag there; after
  // unescaping the text must still read as written.
  forms.push_back({"inline strings, plain and rich", sharesRows(60, [](int r) {
                     return "<row r=\"" + sharesNumber(r) + "\"><c r=\"A" + sharesNumber(r) + "\" t=\"inlineStr\"><is><t>in " + sharesNumber(r) +
                            "</t></is></c><c r=\"B" + sharesNumber(r) +
                            "\" t=\"inlineStr\" s=\"2\"><is><r><rPr><b/></rPr><t>b</t></r><r><t>&lt;row r=\"9\"&gt;</t></r></is></c></row>";
                   })});
  // Groups of 25 rows: group 0 starts in row 1, group 1 in row 26, group 2 in row 51. The members
  // carry only the group's number, so their text has to be worked out from a first cell that
  // another chunk may hold: B30 belongs to the formula of B26, A26*2+$A$1, and becomes A30*2+$A$1.
  // The last group's ref runs on to row 75, past the last row present.
  forms.push_back({"shared formulas over many rows", sharesRows(60, [](int r) {
                     const std::string group = sharesNumber((r - 1) / 25);
                     if ((r - 1) % 25 == 0)
                       return "<row r=\"" + sharesNumber(r) + "\"><c r=\"A" + sharesNumber(r) + "\"><v>" + sharesNumber(r) + "</v></c><c r=\"B" + sharesNumber(r) +
                              "\"><f t=\"shared\" ref=\"B" + sharesNumber(r) + ":B" + sharesNumber(r + 24) + "\" si=\"" + group + "\">A" +
                              sharesNumber(r) + "*2+$A$1</f><v>0</v></c></row>";
                     return "<row r=\"" + sharesNumber(r) + "\"><c r=\"A" + sharesNumber(r) + "\"><v>" + sharesNumber(r) + "</v></c><c r=\"B" + sharesNumber(r) +
                            "\"><f t=\"shared\" si=\"" + group + "\"/><v>0</v></c></row>";
                   })});
  // Group 0 is defined in row 1 as D1+1 and again in row 50 as D50-1. Which definition a member
  // follows depends on its place in the file, so merging the chunks by group number alone, with
  // the first or the last definition winning, would change formulas.
  forms.push_back({"a shared group redefined later, members before and after",
                   sharesRows(60, [](int r) {
                     if (r == 1 || r == 50)
                       return "<row r=\"" + sharesNumber(r) + "\"><c r=\"C" + sharesNumber(r) + "\"><f t=\"shared\" ref=\"C1:C60\" si=\"0\">D" +
                              sharesNumber(r) + (r == 1 ? "+1" : "-1") + "</f><v>0</v></c></row>";
                     return "<row r=\"" + sharesNumber(r) + "\"><c r=\"C" + sharesNumber(r) + "\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row>";
                   })});
  // Arrays start in rows 1, 11, 21 and so on, each five rows by two columns like its constant.
  // Rows 2 to 5 bring values of their own inside the range A1:B5, so the array can be declared in
  // one chunk and the cells it covers read in another.
  forms.push_back({"array formulas over rows", sharesRows(60, [](int r) {
                     if (r % 10 == 1)
                       return "<row r=\"" + sharesNumber(r) + "\"><c r=\"A" + sharesNumber(r) + "\"><f t=\"array\" ref=\"A" + sharesNumber(r) + ":B" +
                              sharesNumber(r + 4) + "\">{1,2;3,4;5,6;7,8;9,10}</f><v>1</v></c><c r=\"B" + sharesNumber(r) +
                              "\"><v>2</v></c></row>";
                     return "<row r=\"" + sharesNumber(r) + "\"><c r=\"A" + sharesNumber(r) + "\"><v>3</v></c><c r=\"B" + sharesNumber(r) +
                            "\" t=\"str\"><v>x</v></c></row>";
                   })});
  // Row markup inside CDATA, comments and instructions looks like a place to begin a chunk; it
  // stands in every twentieth row, so that some places found are real rows and some are not.
  forms.push_back({"CDATA holding row markup", sharesRows(120, [](int r) {
                     if (r % 20 != 0)
                       return "<row r=\"" + sharesNumber(r) + "\"><c r=\"A" + sharesNumber(r) + "\"><v>1</v></c></row>";
                     // CDATA keeps the angle brackets as they are, so a search of the bytes finds
                     // row tags here that the XML does not have. Row 20 has three of them, naming
                     // rows 20, 21 and 22 in a formula, a value and an inline string.
                     return "<row r=\"" + sharesNumber(r) + "\"><c r=\"A" + sharesNumber(r) + "\" t=\"str\"><f><![CDATA[\"<row r=\"" +
                            sharesNumber(r) + "\">\"&T(1)]]></f><v><![CDATA[<row r=\"" + sharesNumber(r + 1) +
                            "\"><c>]]></v></c><c r=\"B" + sharesNumber(r) + "\" t=\"inlineStr\"><is><t><![CDATA[<row r=\"" +
                            sharesNumber(r + 2) + "\">]]></t></is></c></row>";
                   })});
  forms.push_back({"comments and instructions between and inside rows", sharesRows(120, [](int r) {
                     // Real cells stand in column A only. Columns Z and Y appear just in the
                     // comment and the instruction, so a chunk that began inside either would show
                     // up as an extra cell.
                     const std::string row = "<row r=\"" + sharesNumber(r) + "\">";
                     if (r % 20 != 0) return row + "<c r=\"A" + sharesNumber(r) + "\"><v>" + sharesNumber(r) + "</v></c></row>\n";
                     // Whole rows in a comment and an instruction: read from there, they would give cells.
                     return "<!-- <row r=\"" + sharesNumber(r) + "\"><c r=\"Z" + sharesNumber(r) + "\"><v>9</v></c></row> -->" +
                            row + "<c r=\"A" + sharesNumber(r) + "\"><!--<row>--><v>" + sharesNumber(r) +
                            "</v></c></row>\n<?keep <row r=\"1\"><c r=\"Y1\"><v>5</v></c></row> ?>";
                   })});
  // Each attribute comes at its own interval, so that rows combine them differently: row 60 has a
  // height, is hidden and has a style, while row 7 has only an outline level. These feed the row
  // fields that expectSameCells compares besides the cells.
  forms.push_back({"rows whose attributes the sheet keeps", sharesRows(60, [](int r) {
                     return "<row r=\"" + sharesNumber(r) + "\" spans=\"1:2\"" + (r % 3 == 0 ? " ht=\"30\" customHeight=\"1\"" : "") +
                            (r % 5 == 0 ? " hidden=\"1\"" : "") + (r % 4 == 0 ? " s=\"1\" customFormat=\"1\"" : "") +
                            (r % 7 == 0 ? " outlineLevel=\"2\"" : "") + (r % 11 == 0 ? " collapsed=\"1\"" : "") +
                            "><c r=\"A" + sharesNumber(r) + "\"><v>" + sharesNumber(r) + "</v></c><c r=\"B" + sharesNumber(r) + "\" t=\"s\"><v>2</v></c></row>";
                   })});
  forms.push_back({"rows and cells out of order, repeated cells", sharesRows(60, [](int r) {
                     // Every tenth row goes back to the start of its block: row 10 is written as
                     // row 1 and row 20 as row 11. B1 therefore comes twice, with 1 and then 10,
                     // and the order of the file has to decide between them even when the two lie
                     // in different chunks. B also stands before A, and each row defines shared
                     // group 1 anew.
                     const int at = r % 10 == 0 ? r - 9 : r;
                     return "<row r=\"" + sharesNumber(at) + "\"><c r=\"B" + sharesNumber(at) + "\"><v>" + sharesNumber(r) + "</v></c><c r=\"A" + sharesNumber(at) +
                            "\"><f t=\"shared\" ref=\"A1:A9\" si=\"1\">B" + sharesNumber(at) + "</f><v>1</v></c></row>";
                   })});
  // Runs from row 60 down to row 1, so each chunk's rows lie above those of the chunk before it.
  // Joining chunks must not take for granted that row numbers grow.
  forms.push_back({"rows descending", sharesRows(60, [](int r) {
                     return "<row r=\"" + sharesNumber(61 - r) + "\"><c r=\"A" + sharesNumber(61 - r) + "\"><v>" + sharesNumber(r) + "</v></c></row>";
                   })});
  // The prefix is declared on each row, and line breaks stand inside the tags. XML turns a raw CR
  // LF in text into a single LF but leaves the character references &#13;&#10; alone, so the value
  // tests that both readings treat line ends, and the _x000D_ escape, alike.
  forms.push_back({"prefixed names and white space", sharesRows(60, [](int r) {
                     return "\r\n  <x:row xmlns:x=\"" + std::string(packagetest::kMainNamespace) + "\" r=\"" + sharesNumber(r) +
                            "\"\n><x:c r=\"A" + sharesNumber(r) + "\" t=\"str\"><x:v>a&#13;&#10;b\r\nc_x000D_</x:v></x:c\n></x:row\n>";
                   })});
  // For each r there is an empty row r and a filled row r + 100, so the numbers jump back and
  // forth: 1, 101, 2, 102. The rows inside extLst and bar are not children of sheetData, so a
  // chunk must not begin at them as though they were rows of the sheet.
  forms.push_back({"self-closed rows and cells, other elements", sharesRows(120, [](int r) {
                     return "<row r=\"" + sharesNumber(r) + "\"/><row r=\"" + sharesNumber(r + 100) + "\"><c r=\"A" +
                            sharesNumber(r + 100) + "\" s=\"3\"/>" + (r % 20 == 0 ? "<extLst><row r=\"5\"/></extLst>" : "") +
                            "<c r=\"B" + sharesNumber(r + 100) + "\" vm=\"1\" cm=\"1\"><v>1</v><x>2</x></c></row>" +
                            (r % 20 == 10 ? "<foo/><bar><c/><row r=\"3\"/></bar>" : "");
                   })});
  forms.push_back({"date cells of every form", sharesRows(60, [](int r) {
                     // Six spellings of a date or time. A takes form r % 6 and B the next one
                     // round, so row 5 has a bare time in A5 and a bare date in B5. A has format 3
                     // and B has none, which pairs each spelling with and without a style.
                     static const char* const kForms[] = {"1990-01-01", "1990-01-01T12:30:00", "1990-01-01T12:30:00.5Z",
                                                          "1990-01-01T12:30:00+02:00", "T12:30:00", "12:30:00"};
                     return "<row r=\"" + sharesNumber(r) + "\"><c r=\"A" + sharesNumber(r) + "\" s=\"3\" t=\"d\"><v>" +
                            kForms[r % 6] + "</v></c><c r=\"B" + sharesNumber(r) + "\" t=\"d\"><f>A" + sharesNumber(r) +
                            "</f><v>" + kForms[(r + 1) % 6] + "</v></c></row>";
                   })});
  forms.push_back({"sheetData beginning with another element",
                   sharesRows(60, [](int r) { return "<row r=\"" + sharesNumber(r) + "\"><c><v>1</v></c></row>"; }, "<foo/>"),
                   false});
  // Too little to be worth dividing, as is the empty form after it; the result must still be the
  // same however many shares are asked for.
  forms.push_back({"one short row", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", false});
  forms.push_back({"no rows", "", false});
  // Faults: the one pass's sentence, wherever the chunks begin.
  forms.push_back({"a tag not closed late in the part",
                   sharesRows(60, [](int r) { return "<row r=\"" + sharesNumber(r) + "\"><c r=\"A" + sharesNumber(r) + "\"><v>" + sharesNumber(r) + (r == 55 ? "</c></row>" : "</v></c></row>"); }),
                   false});
  // February has no 30th, so row 50 is the only one with a value that is no date. The fault lies
  // in a late chunk, yet the refusal must read as it does when the rows are taken in order.
  forms.push_back({"an unreadable date late in the part",
                   sharesRows(60, [](int r) { return "<row r=\"" + sharesNumber(r) + "\"><c r=\"A" + sharesNumber(r) + "\" t=\"d\"><v>" + (r == 50 ? std::string("1990-02-30") : "1990-02-28") + "</v></c></row>"; }),
                   false});
  // XFD is the last column of the format, so XFE50 is one column too far.
  forms.push_back({"a cell past the coordinate limits late in the part",
                   sharesRows(60, [](int r) { return "<row r=\"" + sharesNumber(r) + "\"><c r=\"" + (r == 50 ? std::string("XFE50") : "A" + sharesNumber(r)) + "\"><v>1</v></c></row>"; }),
                   false});
  // Row 40 calls itself 2,000,000, beyond the format's 1,048,576 rows. Its cell gives no address,
  // so the limit can only be noticed from the row's own number.
  forms.push_back({"a row past the limits whose cells have no r",
                   sharesRows(60, [](int r) { return "<row r=\"" + sharesNumber(r == 40 ? 2'000'000 : r) + "\"><c><v>1</v></c></row>"; }),
                   false});
  // The length has to be given: made from the literal alone, the string would end at the NUL and
  // the fault would not be in the sheet.
  forms.push_back({"a NUL byte in a late value",
                   sharesRows(60, [](int r) { return "<row r=\"" + sharesNumber(r) + "\"><c r=\"A" + sharesNumber(r) + "\"><v>" + (r == 58 ? std::string("1\0", 2) : "1") + "</v></c></row>"; }),
                   false});
  return forms;
}

TARNELL_HEAVY_TEST(SheetCellsInShares, EverySheetFormReadsAsInOnePass) {
  for (const SharesSheetForm& form : sharesSheetForms()) {
    // Names the form in every failure below. An ASSERT in the helper ends only the helper, so the
    // remaining forms are still tried.
    SCOPED_TRACE(form.name);
    expectSameInShares(sharesPackage(form.sheetData), form.name, form.mustShare);
  }
}

TEST(SheetCellsInShares, TheCellLimitIsMetAsInOnePass) {
  // 200,000 stored cells at most, counted over the whole workbook: the other sheet holds one.
  const auto rows = [](int cellsPerRow, int rowCount) {
    return sharesRows(rowCount, [cellsPerRow](int r) {
      std::string row = "<row r=\"" + sharesNumber(r) + "\">";
      for (int c = 0; c < cellsPerRow; ++c) row += "<c><v>1</v></c>";
      return row + "</row>";
    });
  };
  // 100 cells in each of 2,000 rows make exactly 200,000.
  const std::string full = rows(100, 2'000);
  // Here the limit is passed only by the formula cell on the other sheet, so the large sheet
  // itself can be read in shares, and that is demanded. In the second package row 2001 passes it
  // within the large sheet, at its very end, where no single chunk sees the full count. One share
  // count is enough for sheets of this size.
  expectSameInShares(sharesPackage(full), "200,000 cells here and one on the next sheet", true, {3});
  expectSameInShares(sharesPackage(full + "<row r=\"2001\"><c><v>1</v></c></row>"), "200,001 cells here", false, {3});
}

TEST(SheetCellsInShares, AGuessedEndOfSheetDataIsCheckedAsInOnePass) {
  // The last "</sheetData>" of the part is not where the rows end: the reading must find the
  // real end, the other one being text of a later element.
  const std::string rows = sharesRows(60, [](int r) { return "<row r=\"" + sharesNumber(r) + "\"><c r=\"A" + sharesNumber(r) + "\"><v>1</v></c></row>"; });
  // A search from the end of the part meets the closing tag in the CDATA first. It is text, so the
  // rows really end at the earlier one, and sharing must still succeed.
  const std::string sheet = std::string("<worksheet xmlns=\"") + packagetest::kMainNamespace + "\"><sheetData>" + rows +
                            "</sheetData><extLst><ext uri=\"x\"><![CDATA[</sheetData>]]></ext></extLst></worksheet>";
  expectSameInShares(sharesPackage("", sheet), "a later text that looks like the end", true);
  // Here the last closing tag is a real one but belongs to a second sheetData, so a range taken
  // from the first opening to the last closing tag would run across both. Only agreement with the
  // one pass is asked for.
  const std::string broken = std::string("<worksheet xmlns=\"") + packagetest::kMainNamespace + "\"><sheetData>" + rows +
                             "</sheetData><sheetData>" + rows + "</sheetData></worksheet>";
  expectSameInShares(sharesPackage("", broken), "two sheetData elements", false);
}

TEST(SheetCellsInShares, TextThatIsNotUtf8IsRepairedAsInOnePass) {
  // FF and FE do not occur in UTF-8 at all, and C3 needs a continuation byte where a bracket
  // follows. Each row has all three, in a formula, a value and an inline string, so every chunk
  // has repairs to make while the list of warnings must stay that of the one pass.
  const std::string rows = sharesRows(60, [](int r) {
    return "<row r=\"" + sharesNumber(r) + "\"><c r=\"A" + sharesNumber(r) + "\" t=\"str\"><f>\"a\xff\"</f><v>x\xfe" + sharesNumber(r) +
           "</v></c><c r=\"B" + sharesNumber(r) + "\" t=\"inlineStr\"><is><t>\xc3(</t></is></c></row>";
  });
  expectSameInShares(sharesPackage(rows), "ill-formed UTF-8", true);
}

// A sheet of 50,000 cells or more has its two formula checks made side by side: each warning
// stands exactly where the sheet's formulas call for it.
TARNELL_HEAVY_TEST(SheetCellsInShares, TheFormulaWarningsOfALargeSheetAreTheOnesItsFormulasCallFor) {
  const char* shared = "Shared and legacy array formulas are preserved.";
  const char* saved = "Some formulas use Excel";
  // Compares only the beginning of each warning, as rfind with position 0 can match nowhere else.
  // The two texts above are therefore openings of sentences and not the whole of them.
  const auto warned = [](const Workbook& workbook, const char* start) {
    for (const std::string& warning : workbook.source->warnings)
      if (warning.rfind(start, 0) == 0) return true;
    return false;
  };
  // The odd formula stands near the end, in the middle and in the first row, so that different
  // parts of the divided check have to find it. The plain case makes sure neither warning comes
  // without cause.
  const struct {
    const char* name;
    int oddRow;             // the row holding the odd formula (0: none)
    std::string oddFormula;  // its f element
    bool sharedWarning;
    bool savedWarning;
  } cases[] = {
      {"plain formulas", 0, "", false, false},
      {"one shared formula group near the end", 24'990, "<f t=\"shared\" ref=\"B24990:B24991\" si=\"0\">A1</f>", true,
       false},
      {"one legacy array formula in the middle", 12'000, "<f t=\"array\" ref=\"B12000\">A1*2</f>", true, false},
      {"one function the engine lacks at the start", 1, "<f>NOSUCHFUNCTIONATALL(A1)</f>", false, true},
  };
  for (const auto& item : cases) {
    const std::string rows = sharesRows(25'000, [&](int r) {
      // Only one row of 25,000 differs. A check that skipped a stretch of the sheet, or lost one
      // part's finding when joining them, would miss it.
      const std::string formula = r == item.oddRow ? item.oddFormula : "<f>A" + sharesNumber(r) + "*2</f>";
      return "<row r=\"" + sharesNumber(r) + "\"><c r=\"A" + sharesNumber(r) + "\"><v>1</v></c><c r=\"B" +
             sharesNumber(r) + "\">" + formula + "<v>2</v></c></row>";
    });
    const Workbook workbook = packagetest::imported(sharesPackage(rows));
    // 25,000 rows of two cells reach the 50,000 exactly. With a single cell fewer the sheet would
    // no longer be of the size this test is about, so the count is made sure of first.
    ASSERT_EQ(workbook.sheets.front().cells.size(), 50'000u) << item.name;
    // Both warnings are looked at in each case, so a formula that raises the wrong one is noticed
    // too.
    EXPECT_EQ(warned(workbook, shared), item.sharedWarning) << item.name;
    EXPECT_EQ(warned(workbook, saved), item.savedWarning) << item.name;
  }
}

// Real workbooks from other programs: every one reads in shares as in one pass.
TARNELL_HEAVY_TEST(SheetCellsInShares, CorpusWorkbooksReadAsInOnePass) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  std::vector<std::filesystem::path> files = testcorpus::workbooks(corpus);
  // An extra workbook kept outside the corpus folder, two levels up and under bench. It joins the
  // list only where it exists, and the total at the end counts it because it is taken from the
  // same list.
  const std::filesystem::path workload = corpus.parent_path().parent_path() / "bench" / "w196k.xlsx";
  if (std::filesystem::exists(workload)) files.push_back(workload);
  // The reader's sharing setting is the process's: the workbooks are shared out to copies of
  // the test, each a process of its own.
  testparallel::TestSlices slices;
  // Each process takes its own part of the list, so the loop sees only some of the files.
  for (const std::filesystem::path& file : slices.myFiles(files)) {
    const auto open = [&] { return importExcelWorkbook(file.string()); };
    const SharesRead onePass = sharesReadWith(open, 1);
    // Three shares with the reader's own chunk count. Whether the sheets were in fact read in
    // shares is not asked: the corpus decides what its sheets look like.
    const SharesRead split = sharesReadWith(open, 3);
    EXPECT_EQ(split.refusal, onePass.refusal) << file;
    // Ends the test in this process, so a file that fails here is not added to the count of
    // workbooks read.
    ASSERT_EQ(split.workbook.has_value(), onePass.workbook.has_value()) << file;
    if (onePass.workbook) expectSameCells(*split.workbook, *onePass.workbook, file.string());
    slices.add("workbooks read");
  }
  // The copies stop here, because only the process that started them can add up what all of them
  // read. The total then shows that no file fell out when the list was divided.
  if (slices.copy()) return;
  EXPECT_EQ(slices.total("workbooks read"), static_cast<long>(files.size()));
}

}  // namespace
}  // namespace tarnell
