// Notes and hyperlinks in the real window: the note dialog adds, edits and (read-only on a
// protected sheet) shows notes, the commands are undo steps with their names, the grid paints
// note and link marks, and links open through the opener only where that is safe.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../support/corpus_folder.h"
#include "grid/ui/GridView.h"
#include "model/Annotations.h"
#include "notes/LinkOpening.h"
#include "notes/NoteCommands.h"
#include "open_workbook_window.h"
#include "package-writer/SavePipeline.h"
#include "platform/LinkOpener.h"
#include "shell/ui/AppDelegate.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// Null when no button has exactly this text. The read-only test relies on that to show that Save
// Note is absent.
QPushButton* notesWindowButton(QWidget* dialog, const QString& text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// Answers the next modal dialog with `answer` (which gets the dialog) once it shows.
void notesWindowAnswer(std::function<void(QWidget*)> answer, bool* answered) {
  // The zero timer waits for an event loop, which the dialog runs inside perform, so queue the
  // answer before the command. `answered` is written from that loop and must outlive it; a local
  // of the test does, because perform returns only after the dialog closes.
  QTimer::singleShot(0, [answer = std::move(answer), answered] {
    QWidget* modal = nullptr;
    // Without a dialog in time, neither the answer nor the flag is touched, and the test's check
    // of the flag fails.
    if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, kWindowWaitMs)) return;
    // The answer has to press a button that closes the dialog, or perform does not return to the
    // test.
    answer(modal);
    *answered = true;
  });
}

// Stands in for the system's link opener: it keeps each address that gets past the checks and
// starts nothing. An address missing from `urls` was therefore stopped before the opener.
class NotesWindowRecorder final : public LinkOpener {
 public:
  // Reports success, so the window has no failed opening to announce and the alerts seen come from
  // its own checks.
  bool open(const std::string& url) override {
    urls.push_back(url);
    return true;
  }
  std::vector<std::string> urls;
};

// Builds a link record over a range whose last cell is included: {{4, 0}, {5, 1}} covers A5:B6.
// `target` points outside the workbook and `location` at cells inside it; a link within the book
// passes no target. The id is taken from the first cell of the range.
CellHyperlink notesWindowLink(MergeRange range, std::optional<std::string> target, std::optional<std::string> location = {}) {
  HyperlinkFields link;
  link.id = cellKey(range.start);
  link.range = range;
  link.target = std::move(target);
  link.location = std::move(location);
  return hyperlinkRecord(link);
}

// The link opener is shared beyond one window, so a test that replaces it must put the old one
// back. The fixture keeps both the old opener and the recorder for that purpose.
class NotesWindow : public OpenWorkbookWindow {
 protected:
  void TearDown() override {
    // Restores only when record() ran. In the other tests `previous_` is still null and would be
    // installed as the opener.
    if (recorder_) setLinkOpener(previous_);
    OpenWorkbookWindow::TearDown();
  }
  // Call it at most once in a test: a second call would keep the first recorder as the opener to
  // restore.
  std::shared_ptr<NotesWindowRecorder> record() {
    previous_ = linkOpener();
    recorder_ = std::make_shared<NotesWindowRecorder>();
    setLinkOpener(recorder_);
    return recorder_;
  }
  void select(std::int64_t row, std::int64_t col) { window->setSelection(Selection{{row, col}, {row, col}}); }

  // The painted grid of the window, and a pixel of it in grid coordinates.
  QImage painted(GridRect& viewport) {
    // Handed back to the caller, who needs its origin to turn grid coordinates into pixels of the
    // image.
    viewport = window->grid->viewportRect();
    QImage image(int(viewport.width), int(viewport.height), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so without the fill a spot the grid leaves unpainted
    // could pass for a mark.
    image.fill(Qt::white);
    QPainter painter(&image);
    // Moves the viewport's corner to pixel 0, 0. With viewport.x at 40, a grid point at x 45 lands
    // on pixel 5, the same subtraction the samplers make.
    painter.translate(-viewport.x, -viewport.y);
    window->grid->paintGrid(painter, viewport);
    return image;
  }
  // White fails on its green and blue, 255 each, while a red such as 220, 60, 60 passes.
  static bool reddish(const QColor& c) { return c.red() > 200 && c.green() < 120 && c.blue() < 120; }
  // The required lead over red keeps greys out: 140, 140, 160 fails because 160 is not above 200,
  // while 30, 100, 200 passes.
  static bool bluish(const QColor& c) { return c.blue() > 150 && c.red() < 150 && c.blue() > c.red() + 60; }

 private:
  std::shared_ptr<LinkOpener> previous_;
  std::shared_ptr<NotesWindowRecorder> recorder_;
};

TEST_F(NotesWindow, AddEditAndRemoveANoteAreUndoStepsAndThePaintFollows) {
  openWindowWith([] { return newWorkbook(); });
  GridRect viewport;
  const GridRect cell = window->grid->geometry().cellRect(1, 1, window->grid->viewportRect());
  // Samples B2 just inside its top right corner, where the note mark is drawn. It reads `viewport`
  // by reference, which works because painted(viewport) is evaluated as the argument and fills it
  // first. With the right edge at 200 and viewport.x at 40, the column is int(157.5), that is 157.
  const auto corner = [&](const QImage& image) {
    return image.pixelColor(int(cell.right() - 2.5 - viewport.x), int(cell.y + 1.5 - viewport.y));
  };
  select(6, 6);  // the active cell's frame stays off the cells sampled
  // The corner is not red before there is a note, so the red found later comes from the mark.
  EXPECT_FALSE(reddish(corner(painted(viewport))));

  select(1, 1);
  bool answered = false;
  notesWindowAnswer(
      [](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Note \u00B7 B2"));
        QLineEdit* author = nullptr;
        for (QLineEdit* field : dialog->findChildren<QLineEdit*>())
          if (field->accessibleName() == QStringLiteral("Note author")) author = field;
        ASSERT_NE(author, nullptr);
        // The author is already filled in for a new note; the test types only the text.
        EXPECT_EQ(author->text().toStdString(), accountAuthorName());
        auto* text = dialog->findChild<QPlainTextEdit*>();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->accessibleName(), QStringLiteral("Note text"));
        QTest::keyClicks(text, "Check the total");
        QTest::mouseClick(notesWindowButton(dialog, QStringLiteral("Save Note")), Qt::LeftButton);
      },
      &answered);
  window->perform("editNote:");
  ASSERT_TRUE(answered);
  ASSERT_TRUE(alerts.empty()) << alerts.front();
  const CellNote* note = noteAtCell(document->book().sheets[0], 1, 1);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text, "Check the total");
  EXPECT_EQ(document->undoManager().undoActionName(), "Add Note");
  select(6, 6);
  EXPECT_TRUE(reddish(corner(painted(viewport))));
  // Back to B2, because the note commands act on the active cell.
  select(1, 1);

  answered = false;
  notesWindowAnswer(
      [](QWidget* dialog) {
        auto* text = dialog->findChild<QPlainTextEdit*>();
        // With everything selected, the typing replaces the old text instead of adding to it.
        text->selectAll();
        QTest::keyClicks(text, "Changed");
        QTest::mouseClick(notesWindowButton(dialog, QStringLiteral("Save Note")), Qt::LeftButton);
      },
      &answered);
  window->perform("editNote:");
  ASSERT_TRUE(answered);
  EXPECT_EQ(noteAtCell(document->book().sheets[0], 1, 1)->text, "Changed");
  EXPECT_EQ(document->undoManager().undoActionName(), "Edit Note");

  // Cancel changes nothing.
  answered = false;
  notesWindowAnswer([](QWidget* dialog) { QTest::mouseClick(notesWindowButton(dialog, QStringLiteral("Cancel")), Qt::LeftButton); },
                    &answered);
  window->perform("editNote:");
  ASSERT_TRUE(answered);
  EXPECT_EQ(document->undoManager().undoActionName(), "Edit Note");

  window->perform("removeNote:");
  // Removing the last note leaves the sheet with no list at all, not with an empty one.
  EXPECT_FALSE(document->book().sheets[0].notes);
  EXPECT_EQ(document->undoManager().undoActionName(), "Remove Note");
  select(6, 6);
  EXPECT_FALSE(reddish(corner(painted(viewport))));
  ASSERT_TRUE(document->undoManager().undo());
  EXPECT_EQ(noteAtCell(document->book().sheets[0], 1, 1)->text, "Changed");
  // The undo above took back the removal; these take back the edit and then the adding. Three
  // undos reach a sheet without notes, which also shows that the cancelled dialog added no step.
  ASSERT_TRUE(document->undoManager().undo());
  ASSERT_TRUE(document->undoManager().undo());
  EXPECT_FALSE(document->book().sheets[0].notes);
}

TEST_F(NotesWindow, AProtectedSheetShowsItsNoteReadOnly) {
  openWindowWith([] {
    Workbook book = newWorkbook();
    CellNote note;
    note.id = "N";
    note.address = "B2";
    note.author = "Ann";
    note.text = "Kept";
    book.sheets[0].notes = std::vector<CellNote>{note};
    book.sheets[0].protection = EditingProtection{{{"sheet", "1"}}};
    return book;
  });
  // A copy of the whole book, so the comparisons below would catch a change anywhere in it, not
  // just in the note.
  const Workbook before = document->book();
  select(1, 1);
  bool answered = false;
  notesWindowAnswer(
      [](QWidget* dialog) {
        EXPECT_EQ(notesWindowButton(dialog, QStringLiteral("Save Note")), nullptr);
        auto* text = dialog->findChild<QPlainTextEdit*>();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_EQ(text->toPlainText(), QStringLiteral("Kept"));
        QTest::mouseClick(notesWindowButton(dialog, QStringLiteral("Close")), Qt::LeftButton);
      },
      &answered);
  // Viewing is allowed on a protected sheet and raises no alert; only the removal further down is
  // refused with one.
  window->perform("editNote:");
  ASSERT_TRUE(answered);
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(document->book(), before);
  window->perform("removeNote:");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts.front(), "Unprotect the worksheet before changing notes.");
  EXPECT_EQ(document->book(), before);
}

TEST_F(NotesWindow, LinksAreMarkedEditedAndOpenedOnlyWhereSafe) {
  openWindowWith([] {
    Workbook book = newWorkbook();
    Sheet second = defaultSheet();
    second.name = "Sheet2";
    book.sheets.push_back(second);
    // One link for each case: three protocols that open, one that does not, a range that leads to
    // a cell of Sheet2, a relative path, and a file address on a server. Row 6 has none.
    book.sheets[0].hyperlinks = std::vector<CellHyperlink>{
        notesWindowLink({{0, 0}, {0, 0}}, "http://example.org/"),
        notesWindowLink({{1, 0}, {1, 0}}, "HTTPS://example.org/secure"),
        notesWindowLink({{2, 0}, {2, 0}}, "mailto:ann@example.org"),
        notesWindowLink({{3, 0}, {3, 0}}, "ftp://example.org/file"),
        notesWindowLink({{4, 0}, {5, 1}}, std::nullopt, "Sheet2!B5"),
        notesWindowLink({{7, 0}, {7, 0}}, "docs\\report.txt"),
        notesWindowLink({{8, 0}, {8, 0}}, "file://server/share/x.txt")};
    return book;
  });
  const std::shared_ptr<NotesWindowRecorder> recorder = record();
  // Every cell of a link's range is marked.
  GridView& grid = *window->grid;
  // Keeps the frame of the active cell away from the pixels sampled below.
  select(9, 5);
  GridRect viewport;
  const QImage image = painted(viewport);
  // The first and the last cell of the link on A5:B6, then A7 just under it, which must stay
  // unmarked.
  for (const auto& [row, col, marked] : std::vector<std::tuple<int, int, bool>>{{4, 0, true}, {5, 1, true}, {6, 0, false}}) {
    const GridRect cell = grid.geometry().cellRect(row, col, viewport);
    bool found = false;
    // Looks at eight pixels in a row, 4 to 11 from the cell's left edge and 3 above its bottom.
    // One blue pixel is enough, so the test does not depend on where exactly the mark has gaps.
    for (int dx = 4; dx < 12; ++dx)
      found = found || bluish(image.pixelColor(int(cell.x + dx - viewport.x), int(cell.bottom() - 3 - viewport.y)));
    EXPECT_EQ(found, marked) << row << "," << col;
  }

  const auto open = [&](std::int64_t row) {
    // Cleared for each link, so a comparison sees only the alerts of the row just opened.
    alerts.clear();
    select(row, 0);
    window->perform("openHyperlink:");
  };
  open(0);
  open(1);
  open(2);
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  // The scheme's case does not matter: HTTPS is accepted and reaches the opener as https.
  EXPECT_EQ(recorder->urls, (std::vector<std::string>{"http://example.org/", "https://example.org/secure",
                                                      "mailto:ann@example.org"}));
  open(3);
  EXPECT_EQ(alerts, std::vector<std::string>{link_messages::kProtocol});
  // This workbook has never been saved, so there is no folder from which a relative path could
  // start.
  open(7);
  EXPECT_EQ(alerts, std::vector<std::string>{link_messages::kUnsaved});
  // An address naming a server is refused like an unknown protocol, although it begins with file:.
  open(8);
  EXPECT_EQ(alerts, std::vector<std::string>{link_messages::kProtocol});
  // Still the three from the start, so none of the refused links reached the opener.
  EXPECT_EQ(recorder->urls.size(), 3u);
  open(6);  // no link: nothing happens
  EXPECT_TRUE(alerts.empty());

  // A link inside the workbook goes to its cells.
  select(5, 1);
  // The active cell is B6, the last cell of the range, so a link works from any of its cells and
  // not just the first.
  window->perform("openHyperlink:");
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(window->sheetID, document->book().sheets[1].id);
  // Sheet2!B5 counted from zero is row 4, column 1.
  EXPECT_EQ(window->grid->selection.head, (Address{4, 1}));

  // Editing a link keeps its range; Remove Hyperlink from any of its cells removes it.
  window->showSheet(document->book().sheets[0].id);
  select(5, 1);
  bool answered = false;
  notesWindowAnswer(
      [](QWidget* dialog) {
        // Takes the last line edit of the dialog as the tooltip; the check of `edited->tooltip`
        // below fails if another field comes last.
        auto* tooltip = dialog->findChildren<QLineEdit*>().back();
        QTest::keyClicks(tooltip, "Go there");
        QTest::mouseClick(notesWindowButton(dialog, QStringLiteral("Save Link")), Qt::LeftButton);
      },
      &answered);
  window->perform("editHyperlink:");
  ASSERT_TRUE(answered);
  ASSERT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(document->undoManager().undoActionName(), "Edit Hyperlink");
  // Read at A5 although the edit was made from B6: both cells share one link, and its range is
  // still A5:B6.
  const std::optional<HyperlinkFields> edited = hyperlinkAtCell(document->book().sheets[0], 4, 0);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->range, (MergeRange{{4, 0}, {5, 1}}));
  EXPECT_EQ(edited->tooltip, std::optional<std::string>("Go there"));
  // The active cell is still B6, yet A5 loses the link too, as the whole record goes and not one
  // cell of it.
  window->perform("removeHyperlink:");
  EXPECT_FALSE(hyperlinkAtCell(document->book().sheets[0], 4, 0));
  EXPECT_EQ(document->undoManager().undoActionName(), "Remove Hyperlink");
}

// A saved workbook's relative links: a document beside it opens after the path is confirmed,
// a program or a desktop entry never does, and a hyperlink base is applied before the check.
TEST_F(NotesWindow, RelativeLinksOfASavedWorkbookOpenOnlyDocumentsTheUserConfirms) {
  openWindowWith([] { return newWorkbook(); });
  const std::shared_ptr<NotesWindowRecorder> recorder = record();
  // The process id keeps test processes running at the same time out of each other's folder.
  // Removing it first clears what an earlier run with the same id left behind.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tarnell-notes-window-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "docs");
  std::filesystem::create_directories(folder / "shared");
  std::ofstream(folder / "docs" / "report.txt") << "x";
  std::ofstream(folder / "shared" / "based.txt") << "x";
  std::ofstream(folder / "run.sh") << "#!/bin/sh\n";
  ::chmod((folder / "run.sh").c_str(), 0755);
  // Unlike run.sh, this file is not made executable. It must be refused for what it is, not for
  // its permissions.
  std::ofstream(folder / "start.desktop") << "[Desktop Entry]\n";
  Workbook book = newWorkbook();
  // Every target is resolved from the folder "shared" once the base is set below.
  // "..\docs\report.txt" thus leads to docs/report.txt beside the workbook, with its backslashes
  // read as separators, and "based.txt" to shared/based.txt.
  book.sheets[0].hyperlinks = std::vector<CellHyperlink>{
      notesWindowLink({{0, 0}, {0, 0}}, "..\\docs\\report.txt"), notesWindowLink({{1, 0}, {1, 0}}, "based.txt"),
      notesWindowLink({{2, 0}, {2, 0}}, "../run.sh"), notesWindowLink({{3, 0}, {3, 0}}, "../start.desktop"),
      notesWindowLink({{4, 0}, {4, 0}}, "missing.txt")};
  const std::filesystem::path file = folder / "links.xlsx";
  ASSERT_TRUE(saveWorkbook(book, file).ok());
  // Opening finishes later, in the event loop, so the test waits for the count to grow and then
  // takes the newest document.
  const std::size_t before = documents().size();
  AppDelegate::current()->openFiles({file.string()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return documents().size() > before; }, kWindowWaitMs));
  std::shared_ptr<TarnellDocument> opened = documents().back();
  SheetWindowController* linked = windowOf(*opened);
  ASSERT_NE(linked, nullptr);
  ASSERT_TRUE(shownCalculation(*linked));
  // The base is set by an edit of the open document and is not in the saved file. Links must
  // follow the book as it is now.
  Workbook based = opened->book();
  based.hyperlinkBase = "shared";
  ASSERT_TRUE(opened->commitWorkbookEdit(based, "Hyperlink Base"));

  // Opens the link of one row. A button title means that a confirmation must appear and gets that
  // press; an empty title means that the link must be settled without a dialog, as nothing is
  // queued to answer one.
  const auto open = [&](std::int64_t row, const QString& button) {
    alerts.clear();
    linked->setSelection(Selection{{row, 0}, {row, 0}});
    bool answered = false;
    if (!button.isEmpty())
      notesWindowAnswer(
          [button](QWidget* dialog) {
            // The confirmation is a message box; any other dialog fails here.
            EXPECT_NE(qobject_cast<QMessageBox*>(dialog), nullptr);
            QTest::mouseClick(notesWindowButton(dialog, button), Qt::LeftButton);
          },
          &answered);
    linked->perform("openHyperlink:");
    if (!button.isEmpty()) {
      EXPECT_TRUE(answered) << row;
    }
  };
  open(0, QStringLiteral("Cancel"));
  // The question comes before the opener, so Cancel leaves nothing recorded.
  EXPECT_TRUE(recorder->urls.empty());
  open(0, QStringLiteral("Open"));
  open(1, QStringLiteral("Open"));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  // The opener gets absolute file addresses with the ".." already resolved: docs/report.txt, not
  // shared/../docs/report.txt.
  EXPECT_EQ(recorder->urls, (std::vector<std::string>{"file://" + (folder / "docs" / "report.txt").string(),
                                                      "file://" + (folder / "shared" / "based.txt").string()}));
  open(2, QString());
  EXPECT_EQ(alerts, std::vector<std::string>{link_messages::kProgram});
  open(3, QString());
  EXPECT_EQ(alerts, std::vector<std::string>{link_messages::kProgram});
  open(4, QString());
  ASSERT_EQ(alerts.size(), 1u);
  // The message names the path after the base was applied, so the file is missed under "shared"
  // and not beside the workbook.
  EXPECT_EQ(alerts.front(), "The linked file is unavailable at " + (folder / "shared" / "missing.txt").string() +
                                ". Edit the hyperlink to choose its new location.");
  EXPECT_EQ(recorder->urls.size(), 2u);
  std::filesystem::remove_all(folder);
}

TEST_F(NotesWindow, TheScriptLinkOfAReceivedWorkbookIsRefused) {
  // Needs a workbook from the corpus folder, so the test is skipped where that folder is not
  // available.
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  openWindowWith([] { return newWorkbook(); });
  const std::shared_ptr<NotesWindowRecorder> recorder = record();
  const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / "53734.xlsx";
  const std::size_t before = documents().size();
  AppDelegate::current()->openFiles({file.string()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return documents().size() > before; }, kWindowWaitMs));
  SheetWindowController* received = windowOf(*documents().back());
  ASSERT_NE(received, nullptr);
  ASSERT_TRUE(shownCalculation(*received));
  // A cell without a link does nothing and raises no alert. This check tells a file read without
  // its link apart from a link that was not refused.
  ASSERT_TRUE(hyperlinkAtCell(*received->currentSheet(), 0, 0));
  received->setSelection(Selection{{0, 0}, {0, 0}});
  received->perform("openHyperlink:");
  EXPECT_EQ(alerts, std::vector<std::string>{link_messages::kProtocol});
  EXPECT_TRUE(recorder->urls.empty());
}

}  // namespace
}  // namespace tarnell
