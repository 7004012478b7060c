// The delimited import window, offscreen, driven through its real controls; what it imports is
// saved and read back, and read by LibreOffice.
#include <QCheckBox>
#include <QFontMetricsF>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <cstdio>
#include <map>
#include <string>

#include <QTemporaryDir>
#include <QTextLayout>

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/number_text.h"
#include "delimited/ui/DelimitedImportPanel.h"
#include "delimited/ui/DelimitedImportPanels.h"
#include "grid/GridGeometry.h"
#include "grid/ui/CellPresentation.h"
#include "grid/ui/GridView.h"
#include "document/OpenWorkbook.h"
#include "formatting/EntryLocale.h"
#include "model/Address.h"
#include "package-writer/SavePipeline.h"
#include "../support/heavy_test.h"
#include "../support/libreoffice_recalculated.h"
#include "window_test_support.h"
#include "window_wait.h"

namespace tarnell {
namespace {

class DelimitedImportWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(files_.isValid());
  }
  void TearDown() override {
    DelimitedImportPanels::shared().closeAll();
    WindowTest::TearDown();
    // Opening a text file notes it as recent; later tests start from an empty list.
    TarnellDocumentController::shared().clearRecentDocuments();
  }

  std::string writeImportFile(const std::string& name, const std::string& bytes) {
    const std::string path = files_.filePath(QString::fromStdString(name)).toStdString();
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
  }

  // Starts the application with the file on its command line, as the program is started.
  DelimitedImportPanel* launchWithFile(const std::string& path) {
    presetSetting(QStringLiteral("hasOpenedTarnell"), true);
    launch({path});
    // The file is read off the main thread; the panel comes when the read is done.
    (void)QTest::qWaitFor([] { return !DelimitedImportPanels::shared().panels().empty(); }, kWindowWaitMs);
    const auto panels = DelimitedImportPanels::shared().panels();
    return panels.size() == 1 ? panels.front() : nullptr;
  }

  template <typename Widget>
  static Widget* control(DelimitedImportPanel& panel, const QString& name) {
    for (Widget* widget : panel.findChildren<Widget*>())
      if (widget->accessibleName() == name || widget->property("text").toString() == name) return widget;
    return nullptr;
  }
  static QString status(DelimitedImportPanel& panel) { return control<QLabel>(panel, QStringLiteral("Import status"))->text(); }
  static bool waitForStatus(DelimitedImportPanel& panel, const QString& prefix) {
    return QTest::qWaitFor([&] { return status(panel).startsWith(prefix); }, kWindowWaitMs);
  }
  static void click(DelimitedImportPanel& panel, const QString& title) {
    QPushButton* button = control<QPushButton>(panel, title);
    ASSERT_NE(button, nullptr) << title.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  static void retype(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
  }
  // The text the window paints in a cell of its shown sheet.
  static std::string paintedText(SheetWindowController& window, std::int64_t row, std::int64_t col) {
    GridView* grid = window.grid;
    grid->repaint();
    const GridRect rect = grid->geometry().cellRect(row, col, grid->viewportRect());
    const CellPresentation shown = grid->presentationAt(*window.currentSheet(), row, col, rect.width, rect.height);
    return shown.text ? shown.text->text().toStdString() : std::string();
  }
  // The document saved to `saved` reads back with each listed cell holding its date.
  static void expectSavedDates(TarnellDocument& document, const std::filesystem::path& saved,
                               const std::vector<std::pair<Address, double>>& serials) {
    const Outcome<Workbook> reopened = savedAndReopened(document, saved);
    ASSERT_TRUE(reopened) << reopened.error().message;
    expectDateSerials(*reopened, serials, "read back");
  }
  static std::map<std::string, std::string> inputsOf(const Workbook& book) {
    std::map<std::string, std::string> inputs;
    for (const auto& [address, cell] : book.sheets.at(0).cells) inputs[cellKey(address)] = cell.input;
    return inputs;
  }

 private:
  QTemporaryDir files_;
};

TEST_F(DelimitedImportWindow, ChangingTheDelimiterMakesThePreviewStaleAndImportUsesTheNewOne) {
  DelimitedImportPanel* panel = launchWithFile(writeImportFile("Sales [Q1].csv", "id;qty\n007;5,5;\n"));
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(documents().empty());
  EXPECT_EQ(panel->windowTitle(), QStringLiteral("Import Sales [Q1].csv"));
  ASSERT_TRUE(waitForStatus(*panel, QStringLiteral("2 rows \u00D7 2 columns.")));
  auto* table = control<QTableWidget>(*panel, QStringLiteral("Import preview"));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->columnCount(), 2);
  EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("007;5"));

  QLineEdit* delimiter = control<QLineEdit>(*panel, QStringLiteral("Delimiter"));
  retype(delimiter, QStringLiteral(";"));
  EXPECT_TRUE(panel->previewIsStale());
  EXPECT_TRUE(status(*panel).startsWith(QStringLiteral("The options changed.")));
  QComboBox* decimal = control<QComboBox>(*panel, QStringLiteral("Decimal separator"));
  decimal->setCurrentIndex(1);
  EXPECT_TRUE(panel->previewIsStale());

  // The closed panel deletes itself once the events run: it is watched, not read after that.
  const QPointer<DelimitedImportPanel> watched(panel);
  click(*panel, QStringLiteral("Import"));
  ASSERT_TRUE(QTest::qWaitFor([] { return documents().size() == 1; }, kWindowWaitMs));
  EXPECT_TRUE(!watched || watched->isClosed());
  EXPECT_EQ(DelimitedImportPanels::shared().count(), 0u);
  TarnellDocument& document = *documents().front();
  EXPECT_TRUE(document.requiresSaveAs);
  EXPECT_FALSE(document.fileURL());
  EXPECT_EQ(document.book().sheets[0].name, "Sales Q1");
  EXPECT_EQ(inputsOf(document.book()),
            (std::map<std::string, std::string>{{"A1", "id"}, {"B1", "qty"}, {"A2", "'007"}, {"B2", "5.5"}}));
}

TEST_F(DelimitedImportWindow, HeaderEncodingAndColumnTypesReparseWithTheControls) {
  DelimitedImportPanel* panel = launchWithFile(writeImportFile("dates.csv", "1,02/01/2024,x\n2,03/01/2024,yz\n"));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(waitForStatus(
      *panel, QStringLiteral("2 rows \u00D7 3 columns. Types: Automatic (keep zero IDs) for every column. Formula-looking")));

  QLineEdit* column = control<QLineEdit>(*panel, QStringLiteral("Column number"));
  QComboBox* type = control<QComboBox>(*panel, QStringLiteral("Column type"));
  retype(column, QStringLiteral("0"));
  click(*panel, QStringLiteral("Set Column Type"));
  EXPECT_EQ(status(*panel), QStringLiteral("Enter a column number from 1 to 16384."));

  retype(column, QStringLiteral("3"));
  type->setCurrentIndex(6);  // Skip
  click(*panel, QStringLiteral("Set Column Type"));
  retype(column, QStringLiteral("2"));
  type->setCurrentIndex(4);  // Date dd/MM/yyyy
  click(*panel, QStringLiteral("Set Column Type"));
  // The header row is text, so its date is not converted.
  ASSERT_TRUE(waitForStatus(*panel, QStringLiteral("2 rows \u00D7 2 columns. Types: B: Date dd/MM/yyyy, C: Skip.")));
  auto* table = control<QTableWidget>(*panel, QStringLiteral("Import preview"));
  EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("03/01/2024"));

  QCheckBox* header = control<QCheckBox>(*panel, QStringLiteral("First row is a header"));
  QTest::mouseClick(header, Qt::LeftButton);
  EXPECT_FALSE(header->isChecked());
  EXPECT_TRUE(panel->previewIsStale());
  QTest::mouseClick(header, Qt::LeftButton);
  EXPECT_FALSE(panel->previewIsStale()) << "back to the options of the preview";
  QTest::mouseClick(header, Qt::LeftButton);

  // An encoding that cannot decode (an odd number of bytes as UTF-16) is shown, and Import stays off until the options change.
  QComboBox* encoding = control<QComboBox>(*panel, QStringLiteral("Import encoding"));
  encoding->setCurrentIndex(2);  // UTF-16 LE
  click(*panel, QStringLiteral("Update Preview"));
  ASSERT_TRUE(waitForStatus(*panel, QStringLiteral("Choose an encoding that can decode this file")));
  EXPECT_FALSE(control<QPushButton>(*panel, QStringLiteral("Import"))->isEnabled());
  encoding->setCurrentIndex(0);
  EXPECT_TRUE(control<QPushButton>(*panel, QStringLiteral("Import"))->isEnabled());

  click(*panel, QStringLiteral("Import"));
  ASSERT_TRUE(QTest::qWaitFor([] { return documents().size() == 1; }, kWindowWaitMs));
  EXPECT_EQ(inputsOf(documents().front()->book()),
            (std::map<std::string, std::string>{{"A1", "1"}, {"B1", "45293.0"}, {"A2", "2"}, {"B2", "45294.0"}}));
}

// Days and months written without a leading zero import under the day-first and the
// month-first date types; the dates show in the window, save and read back as the same serials,
// in LibreOffice too. A text that is no date still stops the import with its sentence.
TARNELL_HEAVY_TEST_F(DelimitedImportWindow, DaysAndMonthsOfOneDigitImportUnderBothSlashDateTypes) {
  DelimitedImportPanel* panel = launchWithFile(writeImportFile(
      "dates.csv", "Day first,Month first\n5/3/2025,3/5/2025\n31/1/2025,1/31/2025\n05/12/2024,12/5/2024\n"));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(waitForStatus(*panel, QStringLiteral("4 rows \u00D7 2 columns.")));
  QLineEdit* column = control<QLineEdit>(*panel, QStringLiteral("Column number"));
  QComboBox* type = control<QComboBox>(*panel, QStringLiteral("Column type"));
  const auto parsed = [&] {
    return QTest::qWaitFor([&] { return !status(*panel).startsWith(QStringLiteral("Preparing")); }, kWindowWaitMs);
  };
  retype(column, QStringLiteral("1"));
  type->setCurrentIndex(4);  // Date dd/MM/yyyy
  click(*panel, QStringLiteral("Set Column Type"));
  ASSERT_TRUE(parsed());
  retype(column, QStringLiteral("2"));
  type->setCurrentIndex(5);  // Date MM/dd/yyyy
  click(*panel, QStringLiteral("Set Column Type"));
  ASSERT_TRUE(parsed());
  ASSERT_EQ(status(*panel).toStdString(), "4 rows \u00D7 2 columns. Types: A: Date dd/MM/yyyy, B: Date MM/dd/yyyy. "
                                           "Formula-looking text stays literal.");
  auto* table = control<QTableWidget>(*panel, QStringLiteral("Import preview"));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 4);
  EXPECT_EQ(table->item(1, 0)->text().toStdString(), "05/03/2025");
  EXPECT_EQ(table->item(1, 1)->text().toStdString(), "03/05/2025");

  click(*panel, QStringLiteral("Import"));
  ASSERT_TRUE(QTest::qWaitFor([] { return documents().size() == 1; }, kWindowWaitMs));
  TarnellDocument& document = *documents().front();
  // 5 March 2025, 31 January 2025 and 5 December 2024 in both columns.
  EXPECT_EQ(inputsOf(document.book()),
            (std::map<std::string, std::string>{{"A1", "Day first"}, {"B1", "Month first"},
                                                {"A2", "45721.0"}, {"B2", "45721.0"},
                                                {"A3", "45688.0"}, {"B3", "45688.0"},
                                                {"A4", "45631.0"}, {"B4", "45631.0"}}));
  const std::vector<std::pair<Address, double>> serials{{{1, 0}, 45721}, {{1, 1}, 45721}, {{2, 0}, 45688},
                                                        {{2, 1}, 45688}, {{3, 0}, 45631}, {{3, 1}, 45631}};
  expectDateSerials(document.book(), serials, "imported");
  SheetWindowController* window = windowOf(document);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(shownCalculation(*window));
  EXPECT_EQ(paintedText(*window, 1, 0), "05/03/2025");
  EXPECT_EQ(paintedText(*window, 1, 1), "03/05/2025");

  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const std::filesystem::path folder(scratch.path().toStdString());
  const std::filesystem::path saved = folder / "dates.xlsx";
  ASSERT_NO_FATAL_FAILURE(expectSavedDates(document, saved, serials));

  // A day that is not in its month is refused as before, quoting the field.
  DelimitedImportPanel* refused = DelimitedImportPanels::shared().open(
      std::make_shared<const std::string>("Day\n31/02/2025\n"), "wrong.csv", [](Workbook) {});
  ASSERT_NE(refused, nullptr);
  ASSERT_TRUE(waitForStatus(*refused, QStringLiteral("2 rows")));
  retype(control<QLineEdit>(*refused, QStringLiteral("Column number")), QStringLiteral("1"));
  control<QComboBox>(*refused, QStringLiteral("Column type"))->setCurrentIndex(4);
  click(*refused, QStringLiteral("Set Column Type"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !status(*refused).startsWith(QStringLiteral("Preparing")); }, kWindowWaitMs));
  EXPECT_EQ(status(*refused).toStdString(),
            "\u201C31/02/2025\u201D does not match dd/MM/yyyy. Choose Text to keep it unchanged.");
  EXPECT_FALSE(control<QPushButton>(*refused, QStringLiteral("Import"))->isEnabled());

  if (!testlibreoffice::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // LibreOffice reads the same days: its own package stores them as the same serials.
  const Outcome<Workbook> office = libreOfficeReading(saved, folder);
  ASSERT_TRUE(office) << office.error().message;
  expectDateSerials(*office, serials, "LibreOffice");
}

// A bank statement written where dates put the day first, with points: under Automatic, where
// the entry locale writes its dates day first too, and under the day-first date type, which reads
// points and hyphens as it reads slashes, its dates become date cells that show as written,
// save, and read back in LibreOffice as the same days. A day its month does not have is still
// refused by the date type, and stays text under Automatic; where the locale writes the month
// first, Automatic keeps every such date as text for a date type to read.
TARNELL_HEAVY_TEST_F(DelimitedImportWindow, DatesWithPointsOrHyphensImportAsTheDaysTheyAre) {
  struct EntryLocaleBack {
    ~EntryLocaleBack() { setEntryLocale("en_US"); }
  } back;
  setEntryLocale("de_DE");
  DelimitedImportPanel* panel = launchWithFile(
      writeImportFile("statement.csv", "Datum;Betrag;Valuta\n10.12.2026;-12,50;10-12-2026\n1.2.2027;5,00;01-02-2027\n"));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(waitForStatus(*panel, QStringLiteral("3 rows \u00D7 3 columns.")));
  const auto parsed = [&] {
    return QTest::qWaitFor([&] { return !status(*panel).startsWith(QStringLiteral("Preparing")); }, kWindowWaitMs);
  };
  control<QComboBox>(*panel, QStringLiteral("Decimal separator"))->setCurrentIndex(1);
  retype(control<QLineEdit>(*panel, QStringLiteral("Column number")), QStringLiteral("3"));
  control<QComboBox>(*panel, QStringLiteral("Column type"))->setCurrentIndex(4);  // Date dd/MM/yyyy
  click(*panel, QStringLiteral("Set Column Type"));
  ASSERT_TRUE(parsed());
  ASSERT_EQ(status(*panel).toStdString(),
            "3 rows \u00D7 3 columns. Types: C: Date dd/MM/yyyy. Formula-looking text stays literal.");
  auto* table = control<QTableWidget>(*panel, QStringLiteral("Import preview"));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->item(1, 0)->text().toStdString(), "10.12.2026");
  EXPECT_EQ(table->item(2, 0)->text().toStdString(), "01.02.2027");
  EXPECT_EQ(table->item(1, 2)->text().toStdString(), "10-12-2026");

  click(*panel, QStringLiteral("Import"));
  ASSERT_TRUE(QTest::qWaitFor([] { return documents().size() == 1; }, kWindowWaitMs));
  TarnellDocument& document = *documents().front();
  // 10 December 2026 and 1 February 2027 in both date columns.
  EXPECT_EQ(inputsOf(document.book()),
            (std::map<std::string, std::string>{{"A1", "Datum"}, {"B1", "Betrag"}, {"C1", "Valuta"},
                                                {"A2", "46366.0"}, {"B2", "-12.50"}, {"C2", "46366.0"},
                                                {"A3", "46419.0"}, {"B3", "5.00"}, {"C3", "46419.0"}}));
  const Sheet& sheet = document.book().sheets.at(0);
  EXPECT_EQ(sheet.cellAt(1, 0).style().numberCode, "dd.mm.yyyy");
  EXPECT_EQ(sheet.cellAt(1, 2).style().numberCode, "dd-mm-yyyy");
  const std::vector<std::pair<Address, double>> serials{
      {{1, 0}, 46366}, {{2, 0}, 46419}, {{1, 2}, 46366}, {{2, 2}, 46419}};
  expectDateSerials(document.book(), serials, "imported");
  SheetWindowController* window = windowOf(document);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(shownCalculation(*window));
  EXPECT_EQ(paintedText(*window, 1, 0), "10.12.2026");
  EXPECT_EQ(paintedText(*window, 2, 2), "01-02-2027");

  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const std::filesystem::path folder(scratch.path().toStdString());
  const std::filesystem::path saved = folder / "statement.xlsx";
  ASSERT_NO_FATAL_FAILURE(expectSavedDates(document, saved, serials));

  // No 31 February: the date type refuses it with its sentence, Automatic keeps it as text.
  const auto importOf = [&](const std::string& bytes, std::optional<ImportColumnType> type) {
    std::optional<Workbook> imported;
    DelimitedImportPanel* refused = DelimitedImportPanels::shared().open(
        std::make_shared<const std::string>(bytes), "dates.csv", [&](Workbook book) { imported = std::move(book); });
    EXPECT_NE(refused, nullptr);
    if (!refused) return std::pair{std::string(), imported};
    EXPECT_TRUE(waitForStatus(*refused, QStringLiteral("2 rows")));
    if (type) {
      retype(control<QLineEdit>(*refused, QStringLiteral("Column number")), QStringLiteral("1"));
      control<QComboBox>(*refused, QStringLiteral("Column type"))->setCurrentIndex(static_cast<int>(*type));
      click(*refused, QStringLiteral("Set Column Type"));
      EXPECT_TRUE(QTest::qWaitFor([&] { return !status(*refused).startsWith(QStringLiteral("Preparing")); },
                                  kWindowWaitMs));
    }
    const std::string said = status(*refused).toStdString();
    click(*refused, QStringLiteral("Import"));
    return std::pair{said, imported};
  };
  const auto [refusal, none] = importOf("Datum\n31.02.2026\n", ImportColumnType::dateDMY);
  EXPECT_EQ(refusal, "\u201C31.02.2026\u201D does not match dd/MM/yyyy. Choose Text to keep it unchanged.");
  EXPECT_FALSE(none);
  const auto [kept, asText] = importOf("Datum\n31.02.2026\n", std::nullopt);
  ASSERT_TRUE(asText) << kept;
  EXPECT_EQ(inputsOf(*asText).at("A2"), "'31.02.2026");
  setEntryLocale("en_US");
  const auto [monthFirst, monthFirstBook] = importOf("Datum\n10.12.2026\n", std::nullopt);
  ASSERT_TRUE(monthFirstBook) << monthFirst;
  EXPECT_EQ(inputsOf(*monthFirstBook).at("A2"), "'10.12.2026");

  if (!testlibreoffice::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // LibreOffice reads the same days: its own package stores them as the same serials.
  const Outcome<Workbook> office = libreOfficeReading(saved, folder);
  ASSERT_TRUE(office) << office.error().message;
  expectDateSerials(*office, serials, "LibreOffice");
}

TEST_F(DelimitedImportWindow, ASemicolonFileWithGroupedNumbersAndLineBreaksImportsAsWritten) {
  // Written where the comma is the decimal separator: semicolons between fields, points
  // between thousands, and a note over two lines.
  DelimitedImportPanel* panel = launchWithFile(
      writeImportFile("prices.csv", "Name;Price;Note\nTea;1.234,50;\"first line\nsecond line\"\nCake;3,5;plain\n"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(control<QLineEdit>(*panel, QStringLiteral("Delimiter"))->text(), QStringLiteral(";"));
  ASSERT_TRUE(waitForStatus(*panel, QStringLiteral("3 rows \u00D7 3 columns.")));
  control<QComboBox>(*panel, QStringLiteral("Decimal separator"))->setCurrentIndex(1);
  click(*panel, QStringLiteral("Import"));
  ASSERT_TRUE(QTest::qWaitFor([] { return documents().size() == 1; }, kWindowWaitMs));
  TarnellDocument& document = *documents().front();
  const Sheet& sheet = document.book().sheets.at(0);
  EXPECT_EQ(inputsOf(document.book()), (std::map<std::string, std::string>{{"A1", "Name"},
                                                                           {"B1", "Price"},
                                                                           {"C1", "Note"},
                                                                           {"A2", "Tea"},
                                                                           {"B2", "1234.50"},
                                                                           {"C2", "first line\nsecond line"},
                                                                           {"A3", "Cake"},
                                                                           {"B3", "3.5"},
                                                                           {"C3", "plain"}}));
  // The row of the two-line note is tall enough for both lines; the others keep their height.
  SheetWindowController* window = windowOf(document);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(shownCalculation(*window));
  const GridGeometry& geometry = window->grid->geometry();
  const double one = geometry.rowOffsets()[3] - geometry.rowOffsets()[2];
  const double two = geometry.rowOffsets()[2] - geometry.rowOffsets()[1];
  EXPECT_EQ(one, GridGeometry::kDefaultRowHeight);
  const QFontMetricsF metrics(cellFont(sheet.cellAt(1, 2).style()));
  EXPECT_GE(two, 2 * metrics.height());
  EXPECT_GT(two, one);
  // The formula bar shows an imported text as it shows a typed one: without an apostrophe.
  window->setSelection(Selection{{0, 0}, {0, 0}});
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("Name"));
  window->setSelection(Selection{{1, 1}, {1, 1}});
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("1234.50"));
}

TEST_F(DelimitedImportWindow, StartsFromTheFileAndCancelLeavesNoDocument) {
  DelimitedImportPanel* panel = launchWithFile(writeImportFile("list.TSV", std::string("\xFF\xFE" "a\0\t\0b\0\n\0", 10)));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(control<QLineEdit>(*panel, QStringLiteral("Delimiter"))->text(), QStringLiteral("\\t"));
  EXPECT_EQ(control<QComboBox>(*panel, QStringLiteral("Import encoding"))->currentText(), QStringLiteral("UTF-16 BOM"));
  ASSERT_TRUE(waitForStatus(*panel, QStringLiteral("1 rows \u00D7 2 columns.")));
  EXPECT_EQ(control<QTableWidget>(*panel, QStringLiteral("Import preview"))->item(0, 1)->text(), QStringLiteral("b"));

  click(*panel, QStringLiteral("Cancel"));
  EXPECT_TRUE(panel->isClosed());
  EXPECT_EQ(DelimitedImportPanels::shared().count(), 0u);
  QTest::qWait(50);
  EXPECT_TRUE(documents().empty());
}

TEST_F(DelimitedImportWindow, OnlyTheNewestParseIsShownAndAClosedPanelImportsNothing) {
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  launch();  // the application's main-thread poster delivers the results
  std::string rows;
  for (int i = 0; i < 50'000; ++i) rows += "1,2\n";
  int finished = 0;
  std::optional<Workbook> imported;
  auto data = std::make_shared<const std::string>(rows);
  DelimitedImportPanel panel(data, "rows.csv", [&](std::optional<Workbook> book) {
    ++finished;
    imported = std::move(book);
  });
  // Three parses asked for at once: the first two are stopped, only the last one reports.
  panel.refreshPreview();
  panel.refreshPreview();
  ASSERT_TRUE(waitForStatus(panel, QStringLiteral("50000 rows \u00D7 2 columns.")));
  panel.close();
  panel.importData();
  panel.cancelImport();
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(imported);
}

}  // namespace
}  // namespace tarnell
