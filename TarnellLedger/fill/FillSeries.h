#pragma once
// Fill and Fill Series: the cells at one edge of a rectangle (the seeds) written over the rest
// of it, as copies whose relative references follow, or as a series of numbers, dates or
// numbered text. Pure functions on values, safe on any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/FileError.h"
#include "data-tools/CellChangeSet.h"
#include "model/Address.h"
#include "model/SheetHelpers.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kFillSeedCountMessage = "Choose a seed count within the selection and a finite series step.";
inline constexpr const char* kFillMergedMessage = "Unmerge the fill area first so each result has a distinct cell.";
inline constexpr const char* kFillSeedKindMessage = "Use numeric/date seeds, numbered text such as Item 001, or Copy Cells.";
inline constexpr const char* kFillNumberedTextMessage = "Numbered text series need integer results.";
inline constexpr const char* kFillCalendarMessage =
    "Calendar series need whole-number steps within the supported date range.";
inline constexpr const char* kFillNonFiniteMessage = "The series produced a non-finite number.";
inline constexpr const char* kFillOverlapMessage = "Overlapping areas request different fill results.";
inline constexpr const char* kFillStepTextMessage = "Enter a numeric step or leave it blank.";
inline constexpr std::int64_t kFillCellLimit = 100'000;

enum class FillSeriesKind { copy, linear, days, weekdays, months, years };
std::string_view fillSeriesKindRawValue(FillSeriesKind kind);
std::optional<FillSeriesKind> fillSeriesKindFromRawValue(std::string_view raw);
// The Fill Series form's progression menu, in its order, with the kind each item picks.
struct FillSeriesChoice {
  const char* title;
  FillSeriesKind kind;
};
inline constexpr FillSeriesChoice kFillSeriesChoices[] = {{"Linear / numbered text", FillSeriesKind::linear},
                                                          {"Days", FillSeriesKind::days},
                                                          {"Weekdays", FillSeriesKind::weekdays},
                                                          {"Months", FillSeriesKind::months},
                                                          {"Years", FillSeriesKind::years},
                                                          {"Repeat cells", FillSeriesKind::copy}};
// The four directions in the order of the Fill submenu, its tags and the form's menu.
inline constexpr FillDirection kFillDirections[] = {FillDirection::down, FillDirection::up, FillDirection::right,
                                                    FillDirection::left};

// "Down", "Linear": the raw value with its first letter capitalised.
std::string fillTitle(std::string_view raw);

// The number a seed that is not typed as a plain number stands for ("31/01/2024", "$5",
// "5%", "1,000" as the calculation reads them): none when it is not a number.
using FillSeedNumber = std::function<std::optional<double>(const Address&)>;

struct FillRequest {
  MergeRange area;  // start not after end
  FillDirection direction = FillDirection::down;
  std::int64_t seedCount = 1;
  FillSeriesKind kind = FillSeriesKind::copy;
  double step = 0;
  bool stepInferred = true;
  bool date1904 = false;
};

// The target cells of one rectangle, the seeds never among them; or the sentence that refuses
// it. A seed typed in another form than a plain number (a date, a currency or a percentage)
// continues in that form. Checks the running job's cancellation before each target.
Outcome<CellChangeSet> computeFillSeries(const Sheet& sheet, const FillRequest& request,
                                         const FillSeedNumber& seedNumber = {});

// The step typed into the Fill Series form, read as a typed cell entry is read: a time of day
// ("0:15", "0:00:30") is that part of a day, a date its serial in the workbook's date system,
// a percentage or an amount its number. None for a text that is not a number.
std::optional<double> fillStepFromText(std::string_view text, bool date1904);

// The text of a series number: integer text for integral values below 9e15 in magnitude,
// else the shortest text that reads back to the same double.
std::string fillNumberText(double value);

}  // namespace tarnell
