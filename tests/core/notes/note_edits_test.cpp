// The note and hyperlink edit checks, the reference list, and the commands that use them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/CommandRegistry.h"
#include "model/Annotations.h"
#include "notes/NoteCommands.h"
#include "notes/NoteEdits.h"

namespace tarnell {
namespace {

namespace nm = note_messages;

// Tests note and hyperlink editing from the checks up to the commands. validateNoteEdit and
// validateHyperlinkEdit take a workbook and return either a changed copy or a refusal, so a
// sequence of edits feeds each result into the next call. Reference text is first tested as a
// split into pieces and then as a destination of one sheet with its ranges. The command tests run
// the same kinds of edit through the registry and carry the workbook forward by hand, since
// nothing is committed to a document here. Rows and columns are zero-based throughout.
Workbook noteEditsBook() {
  Workbook book = newWorkbook();
  book.sheets.front().id = "S1";
  book.sheets.front().name = "Sheet1";
  Sheet second = defaultSheet();
  second.id = "S2";
  second.name = "Sheet2";
  book.sheets.push_back(second);
  return book;
}

// The default address Z9 is deliberately not a cell the tests edit: the row and column given to
// validateNoteEdit must overwrite it.
CellNote noteEditsNote(std::string text, std::string author = "Ann", std::string address = "Z9") {
  CellNote note;
  note.id = "N";
  note.address = std::move(address);
  note.author = std::move(author);
  note.text = std::move(text);
  return note;
}

// An absent target and an empty one are different values here, though neither counts as a
// destination.
HyperlinkFields noteEditsLink(MergeRange range, std::optional<std::string> target, std::optional<std::string> location = {},
                              std::optional<std::string> tooltip = {}) {
  HyperlinkFields link;
  link.id = "L";
  link.range = range;
  link.target = std::move(target);
  link.location = std::move(location);
  link.tooltip = std::move(tooltip);
  return link;
}

// Turns both outcomes into text, so one comparison covers accepted and refused cases and a failure
// prints the unexpected message.
std::string noteEditsRefusal(const Outcome<Workbook>& outcome) { return outcome ? std::string("(accepted)") : outcome.error().message; }

TEST(NoteEdits, NotesAreStoredAtTheirCellWithinTheLimits) {
  const Workbook book = noteEditsBook();
  const std::string bmpOutside = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  struct Case {
    const char* name;
    CellNote note;
    const char* refusal;  // null: accepted
  };
  // The limits are inclusive, and text is counted in UTF-16 units. The wide character case has
  // 32,766 + 2 = 32,768 units, one too many, although it is just 32,767 characters.
  const std::vector<Case> cases = {
      {"text of 32,767 units", noteEditsNote(std::string(32'767, 'x')), nullptr},
      {"text of 32,768 units", noteEditsNote(std::string(32'768, 'x')), nm::kNoteLength},
      {"a wide character counts two", noteEditsNote(std::string(32'766, 'x') + bmpOutside), nm::kNoteLength},
      {"author of 255", noteEditsNote("t", std::string(255, 'a')), nullptr},
      {"author of 256", noteEditsNote("t", std::string(256, 'a')), nm::kNoteLength},
      {"empty text", noteEditsNote(""), nullptr},
  };
  for (const Case& item : cases) {
    // Row 2 and column 1 are zero-based, which makes the cell B3.
    const Outcome<Workbook> edited = validateNoteEdit(book, "S1", 2, 1, item.note);
    EXPECT_EQ(noteEditsRefusal(edited), item.refusal ? item.refusal : "(accepted)") << item.name;
    if (edited) {
      EXPECT_EQ(edited->sheets[0].notes->front().address, "B3") << item.name;
    }
  }
  EXPECT_FALSE(book.sheets[0].notes);  // the given workbook never changes

  // An edited note moves to the end; removing leaves the list absent when empty.
  Workbook next = *validateNoteEdit(book, "S1", 0, 0, noteEditsNote("a"));
  // After these edits the list is [b, a2]: the second edit of A1 takes out "a" and appends its
  // replacement behind the note of A2.
  next = *validateNoteEdit(next, "S1", 1, 0, noteEditsNote("b"));
  next = *validateNoteEdit(next, "S1", 0, 0, noteEditsNote("a2"));
  EXPECT_EQ(next.sheets[0].notes->back().text, "a2");
  // Every note here has the id "N", so a size of two also shows that an edit replaces by cell and
  // not by id.
  EXPECT_EQ(next.sheets[0].notes->size(), 2u);
  // The first removal leaves [b]; the second empties the list, which then has to become absent
  // instead of staying as an empty vector.
  next = *validateNoteEdit(next, "S1", 0, 0, std::nullopt);
  next = *validateNoteEdit(next, "S1", 1, 0, std::nullopt);
  EXPECT_FALSE(next.sheets[0].notes);
}

TEST(NoteEdits, SheetsThatKeepTheirNotesOrLinksRefuseEveryChange) {
  Workbook book = noteEditsBook();
  const CellNote note = noteEditsNote("x");
  const HyperlinkFields link = noteEditsLink({{0, 0}, {0, 0}}, "https://x/");
  EXPECT_EQ(noteEditsRefusal(validateNoteEdit(book, "nope", 0, 0, note)), nm::kNotesKept);
  EXPECT_EQ(noteEditsRefusal(validateHyperlinkEdit(book, "nope", 0, 0, link)), nm::kLinksKept);
  // Passing nullopt asks for a removal, so a read-only sheet refuses that as well as additions.
  book.sheets[0].readOnlyReason = "chart sheet";
  EXPECT_EQ(noteEditsRefusal(validateNoteEdit(book, "S1", 0, 0, std::nullopt)), nm::kNotesKept);
  EXPECT_EQ(noteEditsRefusal(validateHyperlinkEdit(book, "S1", 0, 0, std::nullopt)), nm::kLinksKept);
  // The two unmodeled flags work separately: this one blocks notes on Sheet2 while its hyperlinks
  // can still be edited, until the second flag is set too.
  book.sheets[1].unmodeledNotes = true;
  EXPECT_EQ(noteEditsRefusal(validateNoteEdit(book, "S2", 0, 0, note)), nm::kNotesKept);
  EXPECT_EQ(noteEditsRefusal(validateHyperlinkEdit(book, "S2", 0, 0, link)), "(accepted)");
  book.sheets[1].unmodeledHyperlinks = true;
  EXPECT_EQ(noteEditsRefusal(validateHyperlinkEdit(book, "S2", 0, 0, link)), nm::kLinksKept);

  Workbook recovered = noteEditsBook();
  // A workbook with an Excel source is editable only if the source's schema revision is recent
  // enough. A default source is refused, and revision 1 is accepted.
  recovered.source = ExcelSource{};
  EXPECT_EQ(noteEditsRefusal(validateNoteEdit(recovered, "S1", 0, 0, note)), nm::kOlderModel);
  EXPECT_EQ(noteEditsRefusal(validateHyperlinkEdit(recovered, "S1", 0, 0, link)), nm::kOlderModel);
  ExcelSource current;
  current.schemaRevision = 1;
  recovered.source = current;
  EXPECT_EQ(noteEditsRefusal(validateNoteEdit(recovered, "S1", 0, 0, note)), "(accepted)");

  Workbook protectedBook = noteEditsBook();
  // Protection is kept as attribute text, and "1" turns it on. No attribute here grants an
  // exception, so both kinds of edit are refused, each with its own message.
  protectedBook.sheets[0].protection = EditingProtection{{{"sheet", "1"}}};
  EXPECT_EQ(noteEditsRefusal(validateNoteEdit(protectedBook, "S1", 0, 0, note)),
            "Unprotect the worksheet before changing notes.");
  EXPECT_EQ(noteEditsRefusal(validateHyperlinkEdit(protectedBook, "S1", 0, 0, link)),
            "This protected worksheet does not allow hyperlink changes.");
}

TEST(NoteEdits, LinksNeedADestinationAndMayNotOverlap) {
  Workbook book = noteEditsBook();
  // Seeds one link over B2:C3 with a location and no target, which is enough of a destination. The
  // cases below start from this book and drop their results, so they don't build on one another.
  book = *validateHyperlinkEdit(book, "S1", 1, 1, noteEditsLink({{1, 1}, {2, 2}}, std::nullopt, "Sheet2!A1"));
  struct Case {
    const char* name;
    std::int64_t row, col;
    HyperlinkFields link;
    const char* refusal;
  };
  // Against the seeded B2:C3, D1:D6 only touches the edge and passes, while A1:B2 shares cell B2
  // and is refused. The last case edits from C3 with the same range: the link under the edited
  // cell is being replaced, so it is not counted as an overlap.
  const std::vector<Case> cases = {
      {"no destination", 0, 0, noteEditsLink({{0, 0}, {0, 0}}, "", ""), nm::kLinkFields},
      {"a space is a destination", 0, 0, noteEditsLink({{0, 0}, {0, 0}}, " "), nullptr},
      {"target of 16,384 bytes", 0, 0, noteEditsLink({{0, 0}, {0, 0}}, std::string(16'384, 'a')), nullptr},
      {"target of 16,385 bytes", 0, 0, noteEditsLink({{0, 0}, {0, 0}}, std::string(16'385, 'a')), nm::kLinkFields},
      {"tooltip of 256", 0, 0, noteEditsLink({{0, 0}, {0, 0}}, "x", {}, std::string(256, 't')), nm::kLinkFields},
      {"beside", 0, 3, noteEditsLink({{0, 3}, {5, 3}}, "x"), nullptr},
      {"over a corner", 0, 0, noteEditsLink({{0, 0}, {1, 1}}, "x"), nm::kLinkOverlap},
      {"its own range again", 2, 2, noteEditsLink({{1, 1}, {2, 2}}, "https://y/"), nullptr},
  };
  for (const Case& item : cases)
    EXPECT_EQ(noteEditsRefusal(validateHyperlinkEdit(book, "S1", item.row, item.col, item.link)),
              item.refusal ? item.refusal : "(accepted)")
        << item.name;
  // Removing from any cell of a link removes it whole.
  const Outcome<Workbook> removed = validateHyperlinkEdit(book, "S1", 2, 1, std::nullopt);
  ASSERT_TRUE(removed);
  // The only link is gone, so the list itself must be absent, as with notes.
  EXPECT_FALSE(removed->sheets[0].hyperlinks);
}

TEST(NoteEdits, ReferenceListsSplitAtCommasOutsideQuotes) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;  // empty: refused
  };
  std::string many;
  // Builds 32 references joined by 31 commas, the longest list accepted; one more piece is
  // refused.
  for (int i = 0; i < 32; ++i) many += (i ? "," : "") + std::string("A1");
  // Quotes are kept in the pieces, and a doubled quote inside a sheet name does not end it. Spaces
  // around a piece are trimmed, including the wide U+3000. An empty piece refuses the whole list
  // instead of being skipped, and so does a quote left open.
  const std::vector<Case> cases = {
      {"A1, B2", {"A1", "B2"}},
      {"'My, Sheet'!A1,B2", {"'My, Sheet'!A1", "B2"}},
      {"'It''s'!A1", {"'It''s'!A1"}},
      {"\tA1 \u3000", {"A1"}},
      {many, std::vector<std::string>(32, "A1")},
      {many + ",A1", {}},
      {"A1,,B2", {}},
      {"", {}},
      {",", {}},
      {"'Sheet!A1", {}},
  };
  for (const Case& item : cases) {
    const auto split = splitReferenceList(item.text);
    // No pieces can safely mean "refused", because even empty text is refused and a successful
    // split has at least one piece.
    if (item.pieces.empty()) {
      ASSERT_TRUE(std::holds_alternative<Refusal>(split)) << item.text;
      EXPECT_EQ(std::get<Refusal>(split).message, nm::kReferenceList);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(split)) << item.text;
      EXPECT_EQ(std::get<std::vector<std::string>>(split), item.pieces);
    }
  }
}

TEST(NoteEdits, ReferencesLeadToOneVisibleSheet) {
  Workbook book = noteEditsBook();
  // Two names differ only in case and scope: "TOTAL" belongs to the whole book and "Total" to
  // Sheet1. "Other" belongs to Sheet2, so a search from Sheet1 must not find it.
  book.names = std::vector<DefinedName>{
      DefinedName{"n1", "TOTAL", "Sheet2!$C$3", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      DefinedName{"n2", "Total", "Sheet1!$D$4", std::string("S1"), std::nullopt, std::nullopt, std::nullopt},
      DefinedName{"n3", "Other", "Sheet1!$E$5", std::string("S2"), std::nullopt, std::nullopt, std::nullopt}};
  struct Case {
    std::string text;
    std::string sheet;
    std::vector<MergeRange> ranges;
    std::string refusal;
  };
  // The total may reach 100,000 cells: A1:B50000 is 50,000 × 2 and passes, while A1:B50001 has
  // 100,002 and fails. A1:A100001 gets the other message, because it is turned down as an address.
  // References to two sheets share the refusal for too many cells.
  const std::vector<Case> cases = {
      {"A1:B2, D4", "S1", {{{0, 0}, {1, 1}}, {{3, 3}, {3, 3}}}, ""},
      {"Sheet2!B5", "S2", {{{4, 1}, {4, 1}}}, ""},
      {"total", "S1", {{{3, 3}, {3, 3}}}, ""},  // the sheet's own name wins
      {"Other", "", {}, "\u201COther\u201D is not a supported address or defined range."},
      {"Sheet1!A1, Sheet2!A1", "", {}, nm::kDestinationCells},
      {"A1:B50001", "", {}, nm::kDestinationCells},
      {"A1:B50000", "S1", {{{0, 0}, {49'999, 1}}}, ""},
      {"A1:A100001", "", {}, "\u201CA1:A100001\u201D is not a supported address or defined range."},
  };
  for (const Case& item : cases) {
    // S1 is the sheet the search starts from: it receives addresses without a sheet name, and its
    // own defined names come first.
    const Outcome<ReferenceDestination> found = resolveReferenceDestination(book, "S1", item.text);
    if (!item.refusal.empty()) {
      ASSERT_FALSE(found) << item.text;
      EXPECT_EQ(found.error().message, item.refusal);
      continue;
    }
    ASSERT_TRUE(found) << item.text << ": " << found.error().message;
    EXPECT_EQ(found->sheetID, item.sheet) << item.text;
    EXPECT_EQ(found->ranges, item.ranges) << item.text;
  }
  // Hidden only after the loop, where the same reference was accepted, so the refusal can come
  // from nothing else.
  book.sheets[1].hidden = true;
  const Outcome<ReferenceDestination> hidden = resolveReferenceDestination(book, "S1", "Sheet2!B5");
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().message, nm::kHiddenDestination);
}

// Builds the state a command sees with one cell selected on Sheet1. The args hold the answers to
// the command's questions, keyed by the label of each field. The context gets its own copy of the
// book, so a test must take the result from the effect.
CommandContext noteEditsContext(const Workbook& book, Address at, nlohmann::json args = nlohmann::json::object()) {
  CommandContext context;
  context.book = std::make_shared<const Workbook>(book);
  context.sheetID = "S1";
  context.selection = Selection{at, at};
  context.areas = {context.selection};
  context.args = std::move(args);
  return context;
}

TEST(NoteCommands, AddEditAndRemoveWithTheirUndoNames) {
  const CommandRegistry& registry = CommandRegistry::shared();
  // Checks for a handler as well as a registration, since an entry can exist without a function to
  // run.
  for (const char* id : {"editNote:", "removeNote:", "editHyperlink:", "removeHyperlink:", "openHyperlink:"}) {
    EXPECT_TRUE(registry.find(id) && registry.find(id)->run) << id;
  }
  Workbook book = noteEditsBook();
  CommandEffect added = registry.run("editNote:", noteEditsContext(book, {1, 1}, {{"Author", "Ann"}, {"Text", "Hi"}}));
  ASSERT_TRUE(std::holds_alternative<Workbook>(added.change));
  // The undo name follows what is at the cell: the same command gives "Add Note" here and "Edit
  // Note" once B2 has a note.
  EXPECT_EQ(added.undoName, "Add Note");
  book = std::get<Workbook>(added.change);
  ASSERT_NE(noteAtCell(book.sheets[0], 1, 1), nullptr);
  EXPECT_EQ(noteAtCell(book.sheets[0], 1, 1)->text, "Hi");
  // The arguments carry no id, so the command has to supply one.
  EXPECT_EQ(noteAtCell(book.sheets[0], 1, 1)->id.size(), 36u);

  CommandEffect edited = registry.run("editNote:", noteEditsContext(book, {1, 1}, {{"Author", "Ann"}, {"Text", "Bye"}}));
  EXPECT_EQ(edited.undoName, "Edit Note");
  book = std::get<Workbook>(edited.change);
  EXPECT_EQ(noteAtCell(book.sheets[0], 1, 1)->text, "Bye");

  // Without an author answer a new note is the account's.
  CommandEffect own = registry.run("editNote:", noteEditsContext(book, {4, 4}, {{"Text", "Mine"}}));
  EXPECT_EQ(noteAtCell(std::get<Workbook>(own.change).sheets[0], 4, 4)->author, accountAuthorName());

  // The result of the previous command was never copied into book, so B2 holds its only note and
  // removing it leaves the list absent.
  CommandEffect removed = registry.run("removeNote:", noteEditsContext(book, {1, 1}));
  EXPECT_EQ(removed.undoName, "Remove Note");
  EXPECT_FALSE(std::get<Workbook>(removed.change).sheets[0].notes);
  // J10 has no note. That is not a refusal: the effect simply carries no change.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(registry.run("removeNote:", noteEditsContext(book, {9, 9})).change));

  CommandEffect link = registry.run("editHyperlink:", noteEditsContext(book, {0, 0}, {{"Address", "https://x/"},
                                                                                    {"Location / bookmark", ""},
                                                                                    {"Tooltip", "Tip"}}));
  EXPECT_EQ(link.undoName, "Add Hyperlink");
  book = std::get<Workbook>(link.change);
  const std::optional<HyperlinkFields> made = hyperlinkAtCell(book.sheets[0], 0, 0);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->target, std::optional<std::string>("https://x/"));
  // The location was answered with an empty string, which must be stored as absent.
  EXPECT_FALSE(made->location);
  EXPECT_EQ(made->tooltip, std::optional<std::string>("Tip"));
  // Clearing the address of an existing link is refused for lack of a destination, not taken as a
  // removal. The book keeps its link, which the next command then removes.
  CommandEffect empty = registry.run("editHyperlink:", noteEditsContext(book, {0, 0}, {{"Address", ""}, {"Tooltip", ""}}));
  ASSERT_TRUE(empty.refused());
  EXPECT_EQ(std::get<Refusal>(empty.change).message, nm::kLinkFields);
  CommandEffect unlinked = registry.run("removeHyperlink:", noteEditsContext(book, {0, 0}));
  EXPECT_EQ(unlinked.undoName, "Remove Hyperlink");
  EXPECT_FALSE(std::get<Workbook>(unlinked.change).sheets[0].hyperlinks);
}

TEST(NoteCommands, AProtectedSheetShowsItsNotesReadOnly) {
  Sheet sheet = defaultSheet();
  EXPECT_FALSE(noteIsReadOnly(sheet));
  // "TRUE" switches protection on just as "1" does. The mere presence of a protection record is
  // not enough, as the "0" below shows.
  sheet.protection = EditingProtection{{{"sheet", "TRUE"}}};
  EXPECT_TRUE(noteIsReadOnly(sheet));
  sheet.protection = EditingProtection{{{"sheet", "0"}}};
  EXPECT_FALSE(noteIsReadOnly(sheet));
  // Protection is still off at this point, so notes the model can't hold are reason enough by
  // themselves.
  sheet.unmodeledNotes = true;
  EXPECT_TRUE(noteIsReadOnly(sheet));
}

}  // namespace
}  // namespace tarnell
