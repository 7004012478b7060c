// The calculation call: the request sent, the answer mapped to the written sheets, the engine's
// text released, and failures and cancellation each one sentence.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calculation/CalculationResults.h"
#include "calculation/EngineCalls.h"
#include "calculation/IncrementalCalculation.h"
#include "calculation/KeptResults.h"
#include "base/OperationCancellation.h"
#include "calculation_test_support.h"
#include "ordered_results_check.h"
#include "model/WorkbookJSON.h"
#include "base/InteractionMetrics.h"

namespace tarnell {
namespace {

using namespace testing_support;

// A stand-in engine that answers with a fixed text and counts its calls and releases.
struct FixedEngine {
  // Each call hands out a fresh copy of this text, so one FixedEngine can serve several
  // calculations.
  std::string answer;
  // Takes precedence over the answer: the call then yields no text, and there is nothing to
  // release.
  bool returnNull = false;
  // Runs after the call is counted and its request kept but before the answer is returned, so a
  // test can act in the middle of a call.
  std::function<void()> duringCall;
  std::atomic<int> calls{0};
  std::atomic<int> releases{0};
  // Overwritten by each call, so it holds the latest request only.
  RequestBytes lastRequest;

  // Both callbacks capture this object by pointer, so it must outlive the CalcEngine it returns.
  // The counters add up over every engine made from the same object.
  CalcEngine engine() {
    return CalcEngine{[this](const std::uint8_t* bytes, std::size_t length) -> char* {
                        ++calls;
                        lastRequest.assign(bytes, bytes + length);
                        if (duringCall) duringCall();
                        return returnNull ? nullptr : engineText(answer);
                      },
                      [this](char* text) {
                        ++releases;
                        // Pairs with engineText, whose buffer has to be one that std::free can
                        // take.
                        std::free(text);
                      }};
  }
};

// The read-only sheet comes first on purpose: Data is sheet 1 of the workbook but sheet 0 of the
// request, so an answer mapped by workbook position would land on the wrong sheet. A2 of Data
// works out as 2*3 = 6.
Workbook formulaWorkbook() {
  Sheet kept = sheetNamed("Kept", "K");
  kept.readOnlyReason = "Kept as it was.";
  putInputs(kept, {{"A1", "=1"}});
  Sheet data = sheetNamed("Data", "D");
  putInputs(data, {{"A1", "2"}, {"A2", "=A1*3"}});
  return workbookOf({kept, data});
}

TEST(RunCalculationEngine, MapsTheAnswerToTheWrittenSheets) {
  FixedEngine fixed;
  // The engine counts rows and columns from 1, the snapshot from 0: row 2, column 1 here is A2,
  // found below as {1, 0}.
  fixed.answer = R"({"cells":[{"sheet":0,"row":2,"column":1,"kind":"number","value":"6","anchor_row":null,)"
                 R"("anchor_column":null,"width":0,"height":0,"dynamic":false,"message":""}],"warnings":[]})";
  Outcome<CalculationSnapshot> snapshot = runCalculationEngine(formulaWorkbook(), fixed.engine());
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().message;
  EXPECT_EQ(fixed.calls, 1);
  EXPECT_EQ(fixed.releases, 1);
  ASSERT_EQ(snapshot->cells.size(), 1u);
  EXPECT_EQ(snapshot->find({"D", {1, 0}})->value, Value::number(6));  // sheet 0 of the request is Data
  const std::optional<ParsedRequest> request = parseRequest(fixed.lastRequest);
  ASSERT_TRUE(request);
  ASSERT_EQ(request->sheets.size(), 1u);
  EXPECT_EQ(request->sheets[0].name, "Data");
}

// Runs both entry points on the same workbook and answer and holds the ordered results to the
// snapshot, once for each kind of result listed in the cases.
TEST(RunCalculationEngine, InSheetOrderGivesTheSnapshotsCells) {
  const std::string plain =
      R"({"cells":[{"sheet":0,"row":2,"column":1,"kind":"number","value":"6","anchor_row":null,)"
      R"("anchor_column":null,"width":0,"height":0,"dynamic":false,"message":""}],"warnings":[]})";
  const std::string number = R"("kind":"number","value":"6")";
  std::string unimplemented = plain;
  // If the fragment were not in the text, find would give npos and replace would throw, so a
  // changed answer cannot slip by unaltered.
  unimplemented.replace(unimplemented.find(number), number.size(), R"("kind":"error","value":"#N/IMPL!")");
  Workbook withKeptResult = formulaWorkbook();
  Cell kept;
  kept.input = "=_xll.LOOKUPRATE(1)";
  kept.cachedValue = "7";
  // Cell A3 of Data, a formula with a cached value; the answer lists only A2, so it says nothing
  // about this cell.
  ASSERT_TRUE(withKeptResult.sheets[1].setCell(2, 0, kept));
  EXPECT_FALSE(hasKeptFormulaResults(formulaWorkbook()));
  EXPECT_TRUE(hasKeptFormulaResults(withKeptResult));
  const struct {
    const char* name;
    Workbook book;
    std::string answer;
  } cases[] = {
      {"read straight", formulaWorkbook(), plain},
      {"a result the engine could not calculate", formulaWorkbook(), unimplemented},
      {"a result kept from the file", withKeptResult, plain},
  };
  for (const auto& c : cases) {
    FixedEngine fixed;
    fixed.answer = c.answer;
    Outcome<CalculationSnapshot> snapshot = runCalculationEngine(c.book, fixed.engine());
    Outcome<OrderedResults> ordered = runOrderedCalculation(c.book, fixed.engine());
    ASSERT_TRUE(snapshot.ok() && ordered.ok()) << c.name;
    // Compared with the calls made rather than a fixed number, since the two calculations share
    // one counter.
    EXPECT_EQ(fixed.releases, fixed.calls) << c.name;
    // Two empty results would agree with each other and prove nothing.
    EXPECT_FALSE(snapshot->cells.empty()) << c.name;
    EXPECT_TRUE(holdsTheSnapshot(*ordered, *snapshot, {"K", "D"})) << c.name;
  }

  FixedEngine failing;
  failing.answer = R"({"error":"Too many cells"})";
  Outcome<OrderedResults> refused = runOrderedCalculation(formulaWorkbook(), failing.engine());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Too many cells");
}

TEST(RunCalculationEngine, WithoutFormulasToCalculateTheEngineIsNotCalled) {
  FixedEngine fixed;
  // Were the engine asked after all, this error would come back and fail the ok() check as well as
  // the call count.
  fixed.answer = R"({"error":"should not be asked"})";
  Sheet values = sheetNamed("Values", "V");
  // The leading apostrophe makes the second input text, so this sheet has no formula.
  putInputs(values, {{"A1", "1"}, {"A2", "'=not a formula"}});
  Workbook workbook = formulaWorkbook();
  workbook.sheets[1] = values;  // formulas only in the read-only sheet
  for (const Workbook& book : {workbook, workbookOf({values})}) {
    Outcome<CalculationSnapshot> snapshot = runCalculationEngine(book, fixed.engine());
    ASSERT_TRUE(snapshot.ok());
    EXPECT_TRUE(snapshot->empty());
    EXPECT_TRUE(snapshot->bounds.empty());
  }
  EXPECT_EQ(fixed.calls, 0);
}

TEST(RunCalculationEngine, FailuresReleaseTheTextAndCarryOneSentence) {
  struct Case {
    const char* name;
    std::string answer;
    bool returnNull;
    std::string sentence;
  };
  // In the last case the request has one sheet, numbered 0, so sheet 1 is out of range although
  // row and column are valid.
  const std::vector<Case> cases = {
      {"null", "", true, "Calculation engine returned no result."},
      {"engine error", R"({"error":"Too many cells"})", false, "Too many cells"},
      {"garbage", "{\"cells\":[", false, kJSONFormatSentence},
      {"bad coordinate",
       R"({"cells":[{"sheet":1,"row":1,"column":1,"kind":"blank","value":"","width":0,"height":0,"dynamic":false,"message":""}]})",
       false, kInvalidCoordinateSentence},
  };
  for (const Case& c : cases) {
    FixedEngine fixed;
    fixed.answer = c.answer;
    fixed.returnNull = c.returnNull;
    // The metrics are shared by the whole process and may already hold samples from other tests,
    // so the count is compared with the one taken before the call.
    const std::size_t before = InteractionMetrics::shared().samples(kEngineMetric).size();
    Outcome<CalculationSnapshot> snapshot = runCalculationEngine(formulaWorkbook(), fixed.engine());
    ASSERT_FALSE(snapshot.ok()) << c.name;
    EXPECT_EQ(snapshot.error().message, c.sentence) << c.name;
    // A null answer leaves nothing to release; any other text is released once, even when it
    // cannot be read.
    EXPECT_EQ(fixed.releases, c.returnNull ? 0 : 1) << c.name;
    const std::size_t after = InteractionMetrics::shared().samples(kEngineMetric).size();
    // A failed call still records its sample. Once the store is full the count stays at its limit,
    // which the second condition allows for.
    EXPECT_TRUE(after == before + 1 || after == InteractionMetrics::kSamplesPerMetric) << c.name;
  }
}

TEST(RunCalculationEngine, ATokenStoppedDuringTheEngineCallEndsWithCancellation) {
  FixedEngine fixed;
  // A valid answer, so only the stopped token can end the calculation early.
  fixed.answer = R"({"cells":[],"warnings":[]})";
  auto token = std::make_shared<OperationCancellation>();
  fixed.duringCall = [&] { token->stop(); };
  const Workbook workbook = formulaWorkbook();
  EXPECT_THROW(runWithCancellationToken(token, [&] { (void)runCalculationEngine(workbook, fixed.engine()); }),
               UserCancelledError);
  EXPECT_EQ(fixed.calls, 1);
  EXPECT_EQ(fixed.releases, 1);  // released before the cancellation was noticed

  // Stopped before it starts: the engine is never asked.
  EXPECT_THROW(runWithCancellationToken(token, [&] { (void)runCalculationEngine(workbook, fixed.engine()); }),
               UserCancelledError);
  // Still the one call from the first run: the token stays stopped, and the second run ends before
  // reaching the engine.
  EXPECT_EQ(fixed.calls, 1);
}

TEST(EngineTexts, AreCopiedWholeAndHandedBack) {
  EXPECT_EQ(makeDataFromBytes(nullptr, nullptr), "");
  const char text[] = "abc";
  // The end pointer is exclusive, so the terminating zero is left out.
  EXPECT_EQ(makeDataFromBytes(text, text + 3), "abc");
  // An end before its start gives empty text; the difference of -1 taken as an unsigned length
  // would be enormous.
  EXPECT_EQ(makeDataFromBytes(text + 2, text + 1), "");
  int released = 0;
  // No text is nullopt, distinct from an empty text, and the release callback is not run for it.
  EXPECT_EQ(takeEngineText(nullptr, [&](char*) { ++released; }), std::nullopt);
  EXPECT_EQ(released, 0);
  std::optional<std::string> copy = takeEngineText(engineText("{\"a\":\"é\"}"), [&](char* p) {
    ++released;
    std::free(p);
  });
  // Read after the buffer was freed, so the result must own its bytes; the accented letter shows
  // that bytes beyond ASCII survive the copy.
  EXPECT_EQ(copy, "{\"a\":\"é\"}");
  EXPECT_EQ(released, 1);
}


}  // namespace
}  // namespace tarnell
