// Sheet renames in formulas, table names for structured references, placeholder restoring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calculation/FormulaRewrite.h"
#include "model/Sheet.h"

namespace tarnell {
namespace {

struct RenameCase {
  const char* formula;
  const char* oldName;
  const char* newName;
  const char* renamed;
};

TEST(SheetRename, RewritesWholeSheetPrefixes) {
  const RenameCase cases[] = {
      {"=Sheet1!A1+SHEET1!B2", "Sheet1", "Sales", "='Sales'!A1+'Sales'!B2"},
      {"='sheet1'!A1", "Sheet1", "Sales", "='Sales'!A1"},
      {"=Old!A1+'old'!B1", "Old", "Plain", "='Plain'!A1+'Plain'!B1"},
      {"=SUM(Sheet1!A1:B2)", "Sheet1", "Bob's", "=SUM('Bob''s'!A1:B2)"},
      {"='Bob''s'!A1", "Bob's", "Team", "='Team'!A1"},
      {"='My Sheet'!A1", "My Sheet", "Other Sheet", "='Other Sheet'!A1"},
      {"=Größe!A1", "GRÖSSE", "Size", "='Size'!A1"},
      {"=\"x\"&Sheet1!A1", "Sheet1", "Sales", "=\"x\"&'Sales'!A1"},
      // Either end of a run of sheets, quoted or not; the run stays one prefix.
      {"=SUM(Sheet1:Data!A1)", "data", "Input 2", "=SUM('Sheet1:Input 2'!A1)"},
      {"=SUM(Sheet1:Data!A1)", "Sheet1", "First", "=SUM('First:Data'!A1)"},
      {"=SUM('Jan 1:Mar'!B2:C3)", "Jan 1", "Feb", "=SUM('Feb:Mar'!B2:C3)"},
      {"=A1:Sheet1!B1", "Sheet1", "Sales", "=A1:'Sales'!B1"},
      // A run with one end quoted, or each end quoted apart, comes out quoted as one.
      {"=SUM(Finance:'HR''s Team'!B3)", "finance", "Money", "=SUM('Money:HR''s Team'!B3)"},
      {"=SUM(Finance:'HR''s Team'!B3)", "HR's Team", "People", "=SUM('Finance:People'!B3)"},
      {"=SUM('Finance':Data!B3)", "Data", "Input 2", "=SUM('Finance:Input 2'!B3)"},
      {"=SUM('Jan 1':'Mar'!B3)", "Jan 1", "Feb", "=SUM('Feb:Mar'!B3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(renameSheetInFormula(c.formula, c.oldName, c.newName), c.renamed) << c.formula;
}

TEST(SheetRename, LeavesEverythingElseAlone) {
  const RenameCase cases[] = {
      {"=Sheet10!A1", "Sheet1", "Sales", nullptr},
      {"=MySheet1!A1", "Sheet1", "Sales", nullptr},
      {"='My Sheet1'!A1", "Sheet1", "Sales", nullptr},
      {"=My.Sheet1!A1", "Sheet1", "Sales", nullptr},
      {"=_Sheet1!A1", "Sheet1", "Sales", nullptr},
      {"=ÄSheet1!A1", "Sheet1", "Sales", nullptr},
      {"='b''a'!A1", "a", "z", nullptr},
      {"='a''b'!A1", "a", "z", nullptr},
      {"=\"Sheet1!A1\"", "Sheet1", "Sales", nullptr},
      {"=\"say 'Sheet1'!A1\"", "Sheet1", "Sales", nullptr},
      {"=[1]Sheet1!A1", "Sheet1", "Sales", nullptr},   // another workbook's sheet
      {"=Table1[Sheet1!x]", "Sheet1", "Sales", nullptr},
      {"=T[a']Sheet1!x]", "Sheet1", "Sales", nullptr},
      {"=Sheet1+1", "Sheet1", "Sales", nullptr},        // a name, not a prefix
      {"=SUM(Jan:Mar!A1)", "Feb", "Sales", nullptr},     // a sheet inside a run is not named in it
      {"=SUM(Jan:'Mar 1'!A1)", "Feb", "Sales", nullptr},
      {"=[1]Jan:Mar!A1", "Mar", "Sales", nullptr},       // another workbook's run
      {"=[1]Jan:'Mar 1'!A1", "Mar 1", "Sales", nullptr},
      {"=A1:Sheet10!B1", "Sheet1", "Sales", nullptr},
      {"='Sheet1", "Sheet1", "Sales", nullptr},         // unterminated quote
      {"=Sheet1!A1", "", "Sales", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(renameSheetInFormula(c.formula, c.oldName, c.newName), c.formula) << c.formula;
}

// An edit's rewrite of a formula that refers to what the formula referred to reads as it: the
// text as written can stand. One that changes a reference, a name, a call or a constant does not.
TEST(RewriteReadsAsWritten, TellsRewritesThatChangeNothingReferredTo) {
  const std::pair<const char*, const char*> alike[] = {
      {"=GETPIVOTDATA(\"Amount\",Finance!$B$3)", "=GETPIVOTDATA(\"Amount\",Finance!$B$3)"},
      {"=getPivotData(\"Amount\", 'Finance'!$b$3)", "=GETPIVOTDATA(\"Amount\",Finance!$B$3)"},
      {"=sum( a1:b2 ,1.50)", "=SUM(A1:B2,1.5)"},
      {"=_xlfn.XLOOKUP(1,A1:A3,B1:B3)", "=XLOOKUP(1,A1:A3,B1:B3)"},
      {"=+A1+(B1*C1)", "=A1+B1*C1"},
      {"=(A1)", "=A1"},
      {"=if(true,1E3,#N/A)", "=IF(TRUE,1000,#N/A)"},
      {"=SUM(Finance:'HR''s Team'!B3)", "=SUM('Finance:HR''s Team'!B3)"},
      {"=SUM('Jan':Mar!B3)", "=SUM(Jan:Mar!B3)"},
      {"=A:A", "=A:A"},
      {"={1,2;3,4}", "={1,2;3,4}"},
      {"=A1:B2 B1:C2", "=A1:B2 B1:C2"},
      {"=HSI\\10_1___val<>\"\"", "=HSI\\10_1___val<>\"\""},
  };
  for (const auto& [written, rewritten] : alike) EXPECT_TRUE(rewriteReadsAsWritten(written, rewritten)) << written;
  const std::pair<const char*, const char*> changed[] = {
      {"=GETPIVOTDATA(\"Amount\",Finance!$B$3)", "=GETPIVOTDATA(\"Amount\",Finance!$B$4)"},
      {"=GETPIVOTDATA(\"Amount\",Finance!$B$3)", "=GETPIVOTDATA(\"Amount\",Money!$B$3)"},
      {"=Sheet1!A1", "=SHEET1!A1"},  // a sheet renamed to another letter case
      {"=Rate*2", "=RATE*2"},        // a name as written
      {"=SUM(A1:B2)", "=SUM(#REF!)"},
      {"=(1+2)*3", "=1+2*3"},
      {"=A1-(B1-C1)", "=A1-B1-C1"},
      {"=-A1", "=A1"},
      {"=\"a\"", "=\"A\""},
      {"=SUM(Finance:'HR''s Team'!B3)", "=SUM('Money:HR''s Team'!B3)"},
      {"=A1 B1", "=A1:B1"},
      {"=SUM(A1", "=SUM(A1)"},  // the written text does not read
  };
  for (const auto& [written, rewritten] : changed) EXPECT_FALSE(rewriteReadsAsWritten(written, rewritten)) << written;
}

TEST(SheetRename, RenamesAListInOrder) {
  const std::vector<std::string> formulas{"=Sheet1!A1", "=A1", "='Sheet1'!B2"};
  const std::vector<std::string> expected{"='New'!A1", "=A1", "='New'!B2"};
  EXPECT_EQ(renameSheetInFormulas(formulas, "Sheet1", "New"), expected);
  Sheet sheet = defaultSheet();
  sheet.name = "Sheet1";
  EXPECT_EQ(renameSheetInFormulas(formulas, sheet, "New"), expected);
}

TEST(TableReferences, GiveUnqualifiedStructuredReferencesTheirTableName) {
  const std::vector<TableArea> tables{{"Sales", {1, 1}, {10, 4}}, {"Other", {0, 0}, {20, 20}}};
  struct Case {
    const char* formula;
    const char* qualified;
  };
  const Case cases[] = {
      {"=[@Price]*[@Qty]", "=Sales[@Price]*Sales[@Qty]"},
      {"=SUM(Sales[Amount])", "=SUM(Sales[Amount])"},
      {"=[[#This Row],[Qty]]*2", "=Sales[[#This Row],[Qty]]*2"},
      {"= [@Price]", "= Sales[@Price]"},
      {"=Sales[@Price]", "=Sales[@Price]"},
      {"=\"[x]\"&[@Name]", "=\"[x]\"&Sales[@Name]"},
      {"=(\"a\")&[@Name]", "=(\"a\")&Sales[@Name]"},
      {"=IF(\"a\"[@Name]", "=IF(\"a\"Sales[@Name]"},  // the quoted text does not count as the last character
      {"='x[y]'!A1", "='x[y]'!A1"},
      {"=[@A]:[@B]", "=Sales[@A]:Sales[@B]"},
      {"=[@[a'[b]]]*[@Qty]", "=Sales[@[a'[b]]]*Sales[@Qty]"},
      {"=[@[Bob's]]&[@Name]", "=Sales[@[Bob's]]&Sales[@Name]"},
      {"[@Price]", "[@Price]"},  // not a formula
  };
  for (const auto& c : cases) EXPECT_EQ(qualifyTableReferences(c.formula, 2, 2, tables), c.qualified) << c.formula;
  // The first table that holds the cell names the references; outside every table nothing changes.
  EXPECT_EQ(qualifyTableReferences("=[@Price]", 15, 15, tables), "=Other[@Price]");
  EXPECT_EQ(qualifyTableReferences("=[@Price]", 30, 30, tables), "=[@Price]");
  EXPECT_EQ(qualifyTableReferences("=[@Price]", 2, 2, {}), "=[@Price]");
}

TEST(PlaceholderTokens, RestoreTheTextsTheyStandFor) {
  const std::unordered_map<std::string, std::string> tokens{{"P12", "Orders"}, {"P123", "Lines"}, {"P", "bare"}};
  const std::pair<const char*, const char*> cases[] = {
      {"P12[Amount]", "Orders[Amount]"},
      {"=SUM(P12[Amount])+P99", "=SUM(Orders[Amount])+P99"},
      {"P123[Qty]", "Lines[Qty]"},
      {"P12P123", "OrdersLines"},
      {"xP", "xbare"},
      {"no tokens", "no tokens"},
  };
  for (const auto& [text, restored] : cases) EXPECT_EQ(restorePlaceholderTokens(text, tokens, "P"), restored) << text;
  EXPECT_EQ(restorePlaceholderTokens("P12", tokens, ""), "P12");
  EXPECT_EQ(restorePlaceholderTokens("é_TOK1_é", {{"_TOK1", "Größe"}}, "_TOK"), "éGröße_é");
}

}  // namespace
}  // namespace tarnell
