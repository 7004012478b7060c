#pragma once
// Calling the engine: the ownership rule for the texts it returns, and one full calculation of
// a workbook from request to snapshot.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/FileError.h"
#include "calculation/CalculationRequest.h"
#include "calculation/CalculationResults.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kNoEngineResultSentence = "Calculation engine returned no result.";
inline constexpr const char* kEngineMetric = "calc.engine";

// The calculation export and the release of its texts. The real engine is the default;
// tests stand in their own.
struct CalcEngine {
  std::function<char*(const std::uint8_t* request, std::size_t length)> calculate;
  std::function<void(char* text)> release;
  // Whether the engine keeps calculated models between calls (the native one does).
  bool keepsModels = false;
};
const CalcEngine& nativeCalcEngine();

// A copy of the bytes from `begin` to `end` (empty for null or an empty range).
std::string makeDataFromBytes(const char* begin, const char* end);

// An engine text measured up to its NUL, copied, and handed back to the engine at once, on
// this thread. A null text gives nothing. (A calculation's answer is read in place instead.)
std::optional<std::string> takeEngineText(char* text, const std::function<void(char*)>& release);

// Calls the calculation export with the request (a null pointer and 0 for an empty one) and
// returns its text, or fails with "Calculation engine returned no result.".
Outcome<std::string> callCalcEngine(const RequestBytes& request, const CalcEngine& engine = nativeCalcEngine());
// The same, handing the text to `read` where the engine wrote it (tens of megabytes for a
// long answer, not copied); false, without calling `read`, when the engine gave none.
bool readCalcEngine(const RequestBytes& request, const CalcEngine& engine,
                    const std::function<void(std::string_view)>& read);

// Whether an answer's text holds a code of a result the engine could not calculate or of a
// circular one ("IMPL!", "ERROR!", "CIRC!", the note of an unknown function), or an escape
// ("\\u") that could spell one, looked for in `shares` shares of the text side by side (one: in
// one pass); the same answer for any number of shares.
bool answerMayHoldUncalculatedInShares(std::string_view text, unsigned shares);

// One full calculation: request, engine call (timed as "calc.engine"), strict decoding and the
// checked snapshot. A workbook without a formula in a sheet the request would carry never
// reaches the engine: its snapshot is empty. Fails with one sentence (the writer's, the
// engine's, the decoder's or the result checks'); throws UserCancelledError when the calling
// thread's token is stopped before the request is written or by the time the engine returns.
Outcome<CalculationSnapshot> runCalculationEngine(const Workbook& workbook,
                                                  const CalcEngine& engine = nativeCalcEngine());
// The same calculation with its cells sheet by sheet in address order, read straight from the
// engine's answer where nothing needs settling (no result the engine could not calculate, no
// result kept from the file); otherwise the snapshot runCalculationEngine gives, moved over.
// `answered`, when given, is called on the calling thread once the engine has answered and the
// request is let go, before the answer is read: work that may go on beside the reading starts
// there, in memory the engine no longer holds. It is not called when the engine is not asked.
Outcome<OrderedResults> runOrderedCalculation(const Workbook& workbook, const CalcEngine& engine = nativeCalcEngine(),
                                              const std::function<void()>& answered = {});

// The engine's kept model a full calculation asks for: the document's id and the version the
// result will stand for.
struct KeptModelRequest {
  std::string id;
  std::uint64_t version = 0;
};
// runCalculationEngine asking the engine to keep its model: `kept` tells whether it did (never
// when the workbook needed more than one engine call, or none).
Outcome<CalculationSnapshot> runCalculationEngineKeeping(const Workbook& workbook, const CalcEngine& engine,
                                                         const KeptModelRequest& keep, bool& kept);

// What one full calculation gives: the engine's answer as decoded, with its own kind and value
// texts, and the checked snapshot made from it.
struct CalculationRun {
  CalculationOutput output;
  CalculationSnapshot snapshot;
};
// The same calculation as runCalculationEngine, keeping the decoded answer beside the snapshot
// (an empty answer when the workbook never reaches the engine).
Outcome<CalculationRun> runCalculation(const Workbook& workbook, const CalcEngine& engine = nativeCalcEngine());

}  // namespace tarnell
