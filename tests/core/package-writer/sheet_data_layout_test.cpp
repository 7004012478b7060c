// The layout the save keeps of a worksheet's cells: a cell holds the offsets of its name, `t`,
// `v`, `f` and end tag relative to its start, and a cell of 64 KiB or more keeps them whole
// aside. Every offset is checked against the bytes it should point at, for small cells, cells
// on both sides of the 64 KiB line and cells after the wide ones.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "package/NativeArchive.h"
#include "package-writer/SheetDataLayout.h"
#include "heavy_test.h"
#include "test_slices.h"

namespace tarnell {
namespace {

struct LayoutCase {
  std::string label;
  std::string startTag;  // the cell's start tag, or the whole cell when it closes itself
  std::string typeText;  // the raw value of `t`, empty when there is none
  std::string typeAttribute;  // ` t="…"` with the blanks before it as written
  std::string formula;   // the `f` element, empty when there is none
  std::string valueText; // the content of `v`; no `v` when `hasValue` is false
  bool hasValue = false;
  std::string rest;      // other children after the `v`
  bool plainFormula = false;
};

std::string cellText(const LayoutCase& c) {
  if (c.startTag.ends_with("/>")) return c.startTag;
  std::string text = c.startTag + c.formula;
  if (c.hasValue) text += "<v>" + c.valueText + "</v>";
  return text + c.rest + "</c>";
}

// A plain value cell whose whole element is `length` bytes long.
LayoutCase valueCellOfLength(const std::string& label, const std::string& reference, std::size_t length) {
  LayoutCase c{label, "<c r=\"" + reference + "\" t=\"str\">", "str", " t=\"str\"", "", "", true, "", false};
  const std::size_t bare = cellText(c).size();
  c.valueText.assign(length - bare, 'v');
  return c;
}

TEST(SheetDataLayoutTest, InnerOffsetsPointAtTheirBytesForSmallAndWideCells) {
  const std::string longFormula = [] {
    std::string f = "1";
    while (f.size() < 70000) f += "+1";
    return f;
  }();
  std::vector<LayoutCase> cases = {
      {"plain formula with a type", "<c r=\"A1\" t=\"str\">", "str", " t=\"str\"", "<f>B1&amp;\"x\"</f>", "hi", true, "", true},
      {"number", "<c r=\"B1\" s=\"2\">", "", "", "", "5", true, "", false},
      {"self-closing", "<c r=\"C1\" s=\"1\"/>", "", "", "", "", false, "", false},
      {"inline text", "<c r=\"D1\" t=\"inlineStr\">", "inlineStr", " t=\"inlineStr\"", "", "", false, "<is><t>x</t></is>", false},
      {"blanks before t", "<c r=\"E1\"  \n t=\"b\">", "b", "  \n t=\"b\"", "<f>TRUE()</f>", "1", true, "", true},
      {"formula without a value", "<c r=\"F1\">", "", "", "<f>G1</f>", "", false, "", true},
      {"wide formula", "<c r=\"G1\" t=\"n\">", "n", " t=\"n\"", "<f>" + longFormula + "</f>", "35000", true, "", true},
      valueCellOfLength("just under the line", "H1", 65535),
      valueCellOfLength("just on the line", "I1", 65536),
      {"wide formula without a type", "<c r=\"J1\">", "", "", "<f>" + longFormula + "+2</f>", "35002", true, "", true},
      {"after the wide ones", "<c r=\"K1\" t=\"e\">", "e", " t=\"e\"", "<f>1/0</f>", "#DIV/0!", true, "", true},
  };
  std::string part = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1">)";
  std::vector<std::size_t> begins;
  for (const LayoutCase& c : cases) {
    begins.push_back(part.size());
    part += cellText(c);
  }
  part += "</row></sheetData></worksheet>";

  const Outcome<SheetDataLayout> scanned = scanSheetDataLayout(part);
  ASSERT_TRUE(scanned) << scanned.error().message;
  const SheetDataLayout& layout = *scanned;
  ASSERT_EQ(layout.cells.size(), cases.size());
  std::size_t wide = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const LayoutCase& c = cases[i];
    SCOPED_TRACE(c.label);
    const SheetDataLayout::Cell& cell = layout.cells[i];
    const SheetDataLayout::CellInner inner = layout.inner(cell);
    const std::string text = cellText(c);
    EXPECT_EQ(cell.begin, begins[i]);
    EXPECT_EQ(part.substr(cell.begin, cell.end - cell.begin), text);
    EXPECT_EQ(cell.row, 0);
    EXPECT_EQ(cell.col, static_cast<std::int32_t>(i));
    if (text.size() > 0xFFFF) ++wide;
    EXPECT_EQ(cell.wide, text.size() > 0xFFFF);
    EXPECT_EQ(SheetDataLayout::nameAt(part, cell.begin, inner.nameEnd), "c");
    EXPECT_EQ(part.substr(cell.begin, inner.startTagEnd - cell.begin), c.startTag);

    EXPECT_EQ(cell.hasType, !c.typeText.empty());
    if (cell.hasType) {
      EXPECT_EQ(part.substr(inner.typeBegin, inner.typeEnd - inner.typeBegin), c.typeText);
      EXPECT_EQ(part.substr(inner.typeAttributeBegin, inner.typeEnd + 1 - inner.typeAttributeBegin), c.typeAttribute);
    } else {
      EXPECT_EQ(inner.typeBegin, 0u);
      EXPECT_EQ(inner.typeEnd, 0u);
      EXPECT_EQ(inner.typeAttributeBegin, 0u);
    }

    EXPECT_EQ(cell.hasValue, c.hasValue);
    if (cell.hasValue) {
      EXPECT_EQ(part.substr(inner.valueBegin, inner.valueEnd - inner.valueBegin), c.valueText);
    } else {
      EXPECT_EQ(inner.valueBegin, 0u);
      EXPECT_EQ(inner.valueEnd, 0u);
    }
    EXPECT_EQ(cell.hasInline, !c.rest.empty());

    EXPECT_EQ(cell.plainFormula, c.plainFormula);
    if (cell.plainFormula) {
      EXPECT_EQ(part.substr(inner.startTagEnd, inner.formulaEnd - inner.startTagEnd), c.formula);
      EXPECT_EQ(part.substr(inner.closeBegin, cell.end - inner.closeBegin), "</c>");
    } else {
      EXPECT_EQ(inner.formulaEnd, 0u);
      EXPECT_EQ(inner.closeBegin, 0u);
    }
  }
  EXPECT_EQ(wide, 3u);
  EXPECT_EQ(layout.wideCells.size(), wide);
}


// Lays out in `shares` shares wherever the part allows it (1: in one pass) for the scope's life,
// then as the program does again.
class LayoutSharesScope {
 public:
  explicit LayoutSharesScope(unsigned shares) {
    sheetDataLayoutSharing().fromBytes = 0;
    sheetDataLayoutSharing().shares = shares;
  }
  ~LayoutSharesScope() { sheetDataLayoutSharing().shares = 0; }
};

struct LayoutInShares {
  Outcome<SheetDataLayout> layout;
  bool shared = false;  // laid out in shares, not by the one pass
};

LayoutInShares layOutWith(std::string_view part, unsigned shares) {
  const LayoutSharesScope scope(shares);
  const std::size_t before = sheetDataLayoutSharing().layouts.load();
  Outcome<SheetDataLayout> layout = scanSheetDataLayout(part);
  return {std::move(layout), sheetDataLayoutSharing().layouts.load() != before};
}

// Every field of two layouts, each cell's inner offsets read through `inner`.
void expectSameLayout(const SheetDataLayout& split, const SheetDataLayout& onePass, const std::string& label) {
  EXPECT_EQ(split.rootIsWorksheet, onePass.rootIsWorksheet) << label;
  EXPECT_EQ(split.hasSheetData, onePass.hasSheetData) << label;
  EXPECT_EQ(split.dataBegin, onePass.dataBegin) << label;
  EXPECT_EQ(split.dataNameEnd, onePass.dataNameEnd) << label;
  EXPECT_EQ(split.dataClose, onePass.dataClose) << label;
  EXPECT_EQ(split.dataEnd, onePass.dataEnd) << label;
  EXPECT_EQ(split.dataSelfClosing, onePass.dataSelfClosing) << label;
  ASSERT_EQ(split.rows.size(), onePass.rows.size()) << label;
  for (std::size_t i = 0; i < split.rows.size(); ++i) {
    const SheetDataLayout::Row& a = split.rows[i];
    const SheetDataLayout::Row& b = onePass.rows[i];
    const auto fields = [](const SheetDataLayout::Row& row) {
      return std::vector<std::int64_t>{row.number, row.begin, row.nameEnd, row.close, row.end, row.startTagEnd,
                                       row.firstChild, row.referenceBegin, row.referenceEnd, row.firstCell,
                                       row.cellCount, row.selfClosing, row.numbered};
    };
    ASSERT_EQ(fields(a), fields(b)) << label << ", row " << i;
  }
  ASSERT_EQ(split.cells.size(), onePass.cells.size()) << label;
  for (std::size_t i = 0; i < split.cells.size(); ++i) {
    const auto fields = [](const SheetDataLayout& layout, const SheetDataLayout::Cell& cell) {
      const SheetDataLayout::CellInner inner = layout.inner(cell);
      return std::vector<std::int64_t>{cell.row, cell.col, cell.begin, cell.end, cell.plainFormula, cell.hasType,
                                       cell.hasValue, cell.hasInline, cell.numbered, cell.wide, inner.nameEnd,
                                       inner.typeBegin, inner.typeEnd, inner.valueBegin, inner.valueEnd,
                                       inner.startTagEnd, inner.typeAttributeBegin, inner.formulaEnd, inner.closeBegin};
    };
    ASSERT_EQ(fields(split, split.cells[i]), fields(onePass, onePass.cells[i])) << label << ", cell " << i;
  }
  ASSERT_EQ(split.wideCells.size(), onePass.wideCells.size()) << label;
  for (std::size_t i = 0; i < split.wideCells.size(); ++i)
    EXPECT_EQ(split.wideCells[i].first, onePass.wideCells[i].first) << label;
}

void expectLaidOutAsInOnePass(std::string_view part, unsigned shares, const std::string& label) {
  const LayoutInShares onePass = layOutWith(part, 1);
  const LayoutInShares split = layOutWith(part, shares);
  EXPECT_FALSE(onePass.shared) << label;
  ASSERT_EQ(static_cast<bool>(split.layout), static_cast<bool>(onePass.layout)) << label;
  if (!onePass.layout) {
    EXPECT_EQ(split.layout.error().message, onePass.layout.error().message) << label;
    return;
  }
  expectSameLayout(*split.layout, *onePass.layout, label);
}

std::string layoutRowsOf(int count, const std::function<std::string(int)>& row) {
  std::string rows;
  for (int r = 1; r <= count; ++r) rows += row(r);
  return rows;
}

std::string layoutWorksheet(const std::string& rows, const std::string& prefix = "") {
  const std::string ns = prefix.empty() ? "xmlns" : "xmlns:" + prefix.substr(0, prefix.size() - 1);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + prefix + "worksheet " + ns +
         "=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><" + prefix + "dimension ref=\"A1\"/><" +
         prefix + "sheetData>" + rows + "</" + prefix + "sheetData><" + prefix + "pageMargins left=\"0.7\"/></" +
         prefix + "worksheet>";
}

std::string plainLayoutRow(int r) {
  const std::string n = std::to_string(r);
  return "<row r=\"" + n + "\" spans=\"1:3\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
         "\" t=\"str\"><f>A" + n + "&amp;\"x\"</f><v>" + n + "x</v></c><c r=\"C" + n + "\" s=\"1\"/></row>";
}

// Every form a sheetData takes, each laid out in several numbers of shares (so that the shares
// begin at many different rows): the layout, or the refusal's sentence, is the one pass's. The
// plain forms must really be laid out in shares; the others may go back to the one pass.
TEST(SheetCellsInShares, EverySheetFormLaysOutAsInOnePass) {
  const std::string wideValue(70'000, 'w');
  struct Form {
    std::string name;
    std::string part;
    bool shared;  // laid out in shares, not sent back to the one pass
  };
  const std::vector<Form> forms = {
      {"plain rows and cells", layoutWorksheet(layoutRowsOf(600, plainLayoutRow)), true},
      {"rows and cells without numbers", layoutWorksheet(layoutRowsOf(600, [](int r) {
         return r % 7 == 0 ? plainLayoutRow(r) : "<row><c><v>1</v></c><c t=\"b\"><f>TRUE()</f><v>1</v></c></row>";
       })), false},
      {"rows with unusable numbers", layoutWorksheet(layoutRowsOf(600, [](int r) {
         return r % 5 == 0 ? "<row r=\"0\"><c r=\"A1\"><v>2</v></c></row>" : plainLayoutRow(r);
       })), false},
      {"prefixed names", layoutWorksheet(layoutRowsOf(400, [](int r) {
         const std::string n = std::to_string(r);
         return "<x:row r=\"" + n + "\"><x:c r=\"A" + n + "\"><x:v>1</x:v></x:c></x:row>";
       }), "x:"), false},
      {"cells in comments and CDATA", layoutWorksheet(layoutRowsOf(600, [](int r) {
         const std::string n = std::to_string(r);
         if (r % 3 == 0) return "<!-- <c r=\"A9\"/> --><row r=\"" + n + "\"><c r=\"A" + n +
                                "\" t=\"str\"><v><![CDATA[<c r=\"B8\"> <c>]]></v></c></row>";
         return plainLayoutRow(r);
       })), true},
      {"rows in comments and CDATA", layoutWorksheet(layoutRowsOf(600, [](int r) {
         const std::string n = std::to_string(r);
         if (r % 3 == 0) return "<!-- <row r=\"9\"><c r=\"A9\"/></row> --><row r=\"" + n + "\"><c r=\"A" + n +
                                "\" t=\"str\"><v><![CDATA[<row r=\"8\"> <c r=\"B8\"> ]]></v></c></row>";
         return plainLayoutRow(r);
       })), false},
      {"self-closing rows and rows of other children", layoutWorksheet(layoutRowsOf(600, [](int r) {
         const std::string n = std::to_string(r);
         if (r % 4 == 0) return "<row r=\"" + n + "\" ht=\"20\" customHeight=\"1\"/>";
         if (r % 4 == 1) return "<row r=\"" + n + "\"><extLst><ext uri=\"u\"/></extLst></row>";
         return plainLayoutRow(r);
       })), true},
      {"wide cells", layoutWorksheet(layoutRowsOf(200, [&](int r) {
         const std::string n = std::to_string(r);
         if (r % 40 == 20) return "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"str\"><f>\"" + wideValue + "\"</f><v>" +
                                 wideValue + "</v></c><c r=\"B" + n + "\"><v>1</v></c></row>";
         return plainLayoutRow(r);
       })), true},
      {"blanks and line ends between rows", layoutWorksheet(layoutRowsOf(600, [](int r) {
         return "\r\n  " + plainLayoutRow(r) + "\n";
       })), true},
      {"a fault in a later row", layoutWorksheet(layoutRowsOf(600, [](int r) {
         return r == 450 ? std::string("<row r=\"450\"><c r=\"A450\"><v>1</c></row>") : plainLayoutRow(r);
       })), false},
      {"sheetData never closed", layoutWorksheet(layoutRowsOf(600, plainLayoutRow)).substr(0, 40'000), false},
      {"an empty sheetData", layoutWorksheet(""), false},
      {"no sheetData", "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cols/></worksheet>",
       false},
  };
  for (const Form& form : forms) {
    for (const unsigned shares : {2u, 3u, 5u, 8u}) {
      const std::string label = form.name + ", " + std::to_string(shares) + " shares";
      expectLaidOutAsInOnePass(form.part, shares, label);
      if (form.shared) {
        EXPECT_TRUE(layOutWith(form.part, shares).shared) << label;
      }
    }
  }
}

// Every worksheet of the real workbooks from other programs, and the yardstick's, lays out in
// shares as in one pass.
TARNELL_HEAVY_TEST(SheetCellsInShares, CorpusWorksheetsLayOutAsInOnePass) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  std::vector<std::filesystem::path> files = testcorpus::workbooks(corpus);
  const std::filesystem::path workload = corpus.parent_path().parent_path() / "bench" / "w196k.xlsx";
  if (std::filesystem::exists(workload)) files.push_back(workload);
  // The writer's sharing setting is the process's: the workbooks are shared out to copies of the
  // test, each a process of its own.
  testparallel::TestSlices slices;
  for (const std::filesystem::path& file : slices.myFiles(files)) {
    Outcome<NativeArchive> archive = NativeArchive::open(file.string());
    if (!archive) continue;
    for (const std::string& name : archive->names()) {
      if (!name.starts_with("xl/worksheets/") || !name.ends_with(".xml")) continue;
      Outcome<std::string> part = archive->readEntryText(name);
      if (!part) continue;
      expectLaidOutAsInOnePass(*part, 3, file.filename().string() + " " + name);
      slices.add("laid out");
    }
  }
  if (slices.copy()) return;
  EXPECT_GE(slices.total("laid out"), testcorpus::sampled(20));
}

}  // namespace
}  // namespace tarnell
