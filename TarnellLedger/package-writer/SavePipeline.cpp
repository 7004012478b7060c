#include "package-writer/SavePipeline.h"

#include <algorithm>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "calculation/CalculationRequest.h"
#include "calculation/EngineCalls.h"
#include "calculation/FormulaEngine.h"
#include "package-writer/ChartPartWriter.h"
#include "package-writer/ConditionalFormattingWriter.h"
#include "package-writer/DrawingWriter.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/ArchiverProcess.h"
#include "package-writer/ArchiveUpdate.h"
#include "model/Queries.h"
#include "package-writer/AnnotationWriter.h"
#include "package-writer/ArrayMetadata.h"
#include "package-writer/CellFormulaXML.h"
#include "package-writer/CellRewrite.h"
#include "package-writer/MovedCells.h"
#include "package-writer/FreshPackage.h"
#include "package-writer/KeptChartParts.h"
#include "package-writer/PartAccess.h"
#include "package-writer/PivotParts.h"
#include "package-writer/SheetChanges.h"
#include "package-writer/SheetData.h"
#include "package-writer/PageSetupWriter.h"
#include "package-writer/ScenarioWriter.h"
#include "package-writer/SheetLayoutWriter.h"
#include "package-writer/SparklineWriter.h"
#include "package-writer/CellWatchesWriter.h"
#include "package-writer/TablePartWriter.h"
#include "package-writer/StyleWriter.h"
#include "package-writer/WorkbookManifest.h"
#include "package/ExcelArchive.h"
#include "package/XmlElements.h"
#include "platform/FileAccess.h"
#include "platform/TemporaryFolder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace tarnell {
namespace {

constexpr const char* kSaveOutOfMemoryMessage =
    "There is not enough memory to save this workbook. The original file has not been changed.";

// A packed package, the bytes its check compares it with (none for a fresh package), and where
// the check finds the written parts checked before packing (none when there are none).
struct PackedPackage {
  SharedBytes bytes;
  SharedBytes source;
  CheckedAhead checkedAhead;
};

// The check of a packed package: the result opens, its rewritten parts inflate and parse, its
// kept parts are intact. Any failure is the save's sentence, never an exception.
Outcome<void> checkPackedPackage(const PackedPackage& packed, std::vector<std::string>& rewrittenParts,
                                 std::chrono::nanoseconds& took) {
  const auto start = std::chrono::steady_clock::now();
  Outcome<void> outcome;
  try {
    const std::vector<CheckedWrittenPart> checkedParts = packed.checkedAhead ? packed.checkedAhead() : std::vector<CheckedWrittenPart>();
    Outcome<std::vector<std::string>> checked = verifyWrittenPackage(packed.bytes, packed.source, checkedParts);
    if (checked) {
      rewrittenParts = std::move(*checked);
    } else {
      outcome = std::move(checked).error();
    }
  } catch (const std::bad_alloc&) {
    outcome = FileError(kSaveOutOfMemoryMessage);
  }
  took = std::chrono::steady_clock::now() - start;
  return outcome;
}

// Checks the package as soon as it is packed, or, when the caller writes it beside its check,
// starts the check on its own thread; either way before the save's working files are removed,
// so a deferred check also runs while they are.
void checkPacked(const PackedPackage& packed, const SaveOptions& options, SaveReport& report) {
  if (options.checkBesideWrite) {
    options.checkBesideWrite->start(packed.bytes, packed.source, options.report, packed.checkedAhead);
  } else {
    orThrow(checkPackedPackage(packed, report.rewrittenParts, report.check));
  }
}

constexpr std::string_view kStylesPart = "xl/styles.xml";
constexpr std::string_view kStylesRelationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr std::string_view kStylesContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
// The styles part a package without one is read as having: one default cell format, in the
// font other programs show such a package in. A save that needs styles starts from it.
constexpr std::string_view kDefaultStylesPart =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>)";

XmlDocument loadStyles(bool present, const fs::path& package) {
  if (present) return loadPackagePart(kStylesPart, package);
  return orThrow(makeXMLDocument(reinterpret_cast<const std::uint8_t*>(kDefaultStylesPart.data()), kDefaultStylesPart.size()));
}

// Values of the save's one calculation, and of constants as they stand.
class SaveCalculation {
 public:
  // `keepSnapshot`: the result is also wanted whole (chart caches read it through an engine);
  // otherwise the cells come sheet by sheet in address order, as the writers ask for them,
  // without a table keyed by cell.
  // `answered`: called once the engine has answered, before its answer is read (not with
  // `keepSnapshot`).
  // `calculated`: the book's own finished calculation, read in place instead of calculating
  // again (then `answered` is called at once).
  SaveCalculation(const Workbook& book, bool keepSnapshot, std::shared_ptr<const CalculationSnapshot> calculated,
                  const std::function<void()>& answered = {}) {
    if (!hasCalculableFormulas(book)) return;
    if (calculated) {
      given_ = std::move(calculated);
      results_ = OrderedResults::pointingInto(*given_);
      if (answered) answered();
    } else if (keepSnapshot) {
      {
        FormulaEngine engine([book] { return book; });
        engine.calculateNow();
        snapshot_ = engine.takePrepared();
      }
      // Without the calculation every formula would be written without its result, and other
      // programs would show them empty: the save stops instead of reporting success.
      if (!snapshot_) throw PackageWriteError(kCalculationFailedMessage);
      results_ = OrderedResults::pointingInto(*snapshot_);
    } else {
      std::optional<OrderedResults> results;
      try {
        Outcome<OrderedResults> run = runOrderedCalculation(book, nativeCalcEngine(), answered);
        if (run) results = std::move(run).value();
      } catch (...) {
        // Stopped or out of memory: no calculation, as any failure of the engine.
      }
      if (!results) throw PackageWriteError(kCalculationFailedMessage);
      results_ = std::move(*results);
    }
    calculated_ = true;
  }
  SaveCalculation(const SaveCalculation&) = delete;  // the results may point into the snapshot
  SaveCalculation& operator=(const SaveCalculation&) = delete;

  // The whole result, when asked for at construction or given; else none.
  std::optional<CalculationSnapshot> snapshotCopy() const {
    if (given_) return *given_;
    return snapshot_;
  }

  // The sheet's calculated cells in address order.
  std::span<const CalculatedAt> sheetCells(const std::string& sheet) const { return results_.sheetCells(sheet); }

  // Forgets the sheet's results once nothing will ask for them again; a kept whole result
  // stays as it is.
  void releaseSheet(const std::string& sheet) {
    if (cursor_ && cursor_->sheet == sheet) cursor_.reset();
    results_.releaseSheet(sheet);
  }

  CellValueSource source() const {
    return [this](const Sheet& sheet, std::int64_t row, std::int64_t col) -> Value {
      const Cell* cell = sheet.cells.find(Address{row, col});
      if (calculated_) {
        if (const CalculatedCell* calculated = find(sheet.id, Address{row, col})) {
          // The engine may see a long text shortened; the file gets the cell's own text whole.
          if (cell && std::holds_alternative<Value::Text>(calculated->value.kind) && !cell->errorCode() &&
              (cell->input.empty() || cell->input.front() != '=')) {
            Value literal = literalCellValue(*cell);
            if (std::holds_alternative<Value::Text>(literal.kind)) return literal;
          }
          return calculated->value;
        }
      }
      if (!cell) return Value::blank();
      // A formula the calculation did not reach has no value to keep.
      if (!cell->input.empty() && cell->input.front() == '=') return Value::blank();
      return literalCellValue(*cell);
    };
  }

 private:
  struct SheetCursor {
    std::string sheet;
    std::span<const CalculatedAt> cells;
    std::size_t next = 0;
  };

  // The cell of a sheet's calculated cells at `address`. Writers ask for cells front to back,
  // so a look-up first tries where the last one ended, and searches only when that is not it.
  const CalculatedCell* find(const std::string& sheet, const Address& address) const {
    if (!cursor_ || cursor_->sheet != sheet) cursor_ = SheetCursor{sheet, sheetCells(sheet), 0};
    SheetCursor& cursor = *cursor_;
    const std::span<const CalculatedAt> cells = cursor.cells;
    std::size_t at = cursor.next;
    const bool fromHere = (at == cells.size() || !(cells[at].first < address)) && (at == 0 || cells[at - 1].first < address);
    if (!fromHere) {
      const auto before = [](const CalculatedAt& entry, const Address& where) { return entry.first < where; };
      at = static_cast<std::size_t>(std::lower_bound(cells.begin(), cells.end(), address, before) - cells.begin());
    }
    cursor.next = at;
    if (at == cells.size() || cells[at].first != address) return nullptr;
    cursor.next = at + 1;
    return cells[at].second;
  }

  bool calculated_ = false;
  std::optional<CalculationSnapshot> snapshot_;
  std::shared_ptr<const CalculationSnapshot> given_;  // the book's own calculation, when given
  OrderedResults results_;  // into `snapshot_` or `given_` when either is held
  // The save runs on one thread.
  mutable std::optional<SheetCursor> cursor_;
};

// What the save does with one sheet's part, decided from the workbook alone.
struct SheetRewritePlan {
  bool cellsChanged = false;
  bool rewrite = false;
};

SheetRewritePlan planSheetRewrite(const Sheet& sheet, const ExcelPreparedSheet& entry, const ExcelSource& source,
                                  bool formulaContextChanged, bool revisionUIDsInUse) {
  SheetRewritePlan plan;
  const Sheet& baseline = entry.baseline;
  plan.cellsChanged = anyCellChanged(baseline, sheet);
  // Inserted rows and columns move the baseline's notes but not the comments part: the notes
  // are compared with what the part holds.
  const std::optional<Sheet> asRead = entry.moved ? std::nullopt : sheetWithID(source.sheets, sheet.id);
  const AnnotationBaseline annotationBaseline{baseline, asRead ? &asRead->notes : nullptr};
  plan.rewrite = plan.cellsChanged || entry.moved || worksheetFieldsDiffer(sheet, baseline) ||
                 formulaContextChanged || annotationsDiffer(annotationBaseline, sheet) ||
                 sparklinesNeedRevisionUID(sheet, revisionUIDsInUse);
  return plan;
}

// Parts smaller than this are read where the save needs them: a thread of their own would cost
// about what it saves.
constexpr std::uint64_t kReadAheadPartBytes = std::uint64_t(1) << 20;

// One worksheet part, still the source's, read and laid out on a helper thread while the save
// reads the engine's answer: the two do not depend on each other, and on a large workbook they
// are among the save's longest steps. It starts once the engine has answered, in memory the
// engine has let go: the part and its layout (about 20 MB for a 200,000-cell sheet) then stand
// only beside the answer being read. Started with the calculation they stood beside the engine's
// model and request, and the whole save's peak rose from about 85 to about 119 MiB. The layout is
// made in shares side by side, so that the main thread waits little for it. The part is read by
// the same call as the save's own, and a failure is kept and thrown where the save would have met
// it.
class SheetPartReadAhead {
 public:
  SheetPartReadAhead(std::string path, fs::path folder) : path_(std::move(path)), folder_(std::move(folder)) {}

  // Starts reading the part; nothing is read when no thread can be started.
  void start() {
    if (path_.empty() || worker_.joinable() || started_) return;
    started_ = true;
    try {
      worker_ = std::thread([this] {
        try {
          read_ = std::make_unique<ExcelSheetData>(loadPackagePartBytes(path_, folder_));
        } catch (...) {
          failure_ = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      path_.clear();
    }
  }
  SheetPartReadAhead(const SheetPartReadAhead&) = delete;
  SheetPartReadAhead& operator=(const SheetPartReadAhead&) = delete;
  ~SheetPartReadAhead() { finish(); }

  // Waits for the read. The package's archive is not for two threads at once: the save reads
  // nothing else from it until this has returned.
  void finish() {
    if (worker_.joinable()) worker_.join();
  }

  // The sheet data of `path` as the save would read it now: the part read ahead when it is that
  // part and still the source's (nothing the save wrote since has replaced it); else nothing.
  std::unique_ptr<ExcelSheetData> take(const std::string& path, const fs::path& folder) {
    if (!started_ || path_.empty() || path != path_) return nullptr;
    finish();
    path_.clear();
    if (!partStillAsInSource(path, folder)) return nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return std::move(read_);
  }

 private:
  std::string path_;  // empty once taken, or when nothing is read
  const fs::path folder_;
  bool started_ = false;
  std::unique_ptr<ExcelSheetData> read_;
  std::exception_ptr failure_;
  std::thread worker_;  // last: it starts once the members it fills are made
};

// The largest part among the sheets the save rewrites, when it is large enough to read ahead and
// still the source's; nothing otherwise.
std::optional<std::string> partToReadAhead(const Workbook& book, const std::map<std::string, ExcelPreparedSheet>& prepared,
                                           const std::vector<SheetRewritePlan>& plans, const ExcelArchive& archive,
                                           const fs::path& folder) {
  std::optional<std::string> chosen;
  std::uint64_t largest = kReadAheadPartBytes - 1;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (!plans[i].rewrite) continue;
    const std::string& path = prepared.at(book.sheets[i].id).path;
    const NativeArchive::Entry* entry = archive.native().entry(path);
    if (!entry || entry->size <= largest || !partStillAsInSource(path, folder)) continue;
    largest = entry->size;
    chosen = path;
  }
  return chosen;
}

// Written parts at least this large are read back and checked while the save goes on, so that
// the check of the packed package only has to show that their members inflate to them.
constexpr std::uint64_t kCheckAheadPartBytes = std::uint64_t(1) << 20;
// The most bytes of written parts held for that at once; larger parts take the one-pass check.
constexpr std::uint64_t kMostCheckAheadBytes = std::uint64_t(32) << 20;

// The check of the save's large written parts, each on a thread of its own from the moment its
// file is written until the package is packed: reading the part and scanning its XML is then
// off the way between the pack and the write. A part written again later, or one whose check
// cannot be made, is simply checked in one pass after the pack, as before.
class WrittenPartsCheckAhead {
 public:
  WrittenPartsCheckAhead() = default;
  WrittenPartsCheckAhead(const WrittenPartsCheckAhead&) = delete;
  WrittenPartsCheckAhead& operator=(const WrittenPartsCheckAhead&) = delete;
  ~WrittenPartsCheckAhead() { finish(); }

  // Starts checking the part `name` just written to `file`, when it is large enough and fits.
  void start(const std::string& name, const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size < kCheckAheadPartBytes || size > kMostCheckAheadBytes - held_) return;
    auto& slot = parts_.emplace_back();
    try {
      slot.worker = std::thread([&slot, name, file] {
        try {
          slot.checked = checkWrittenPartFile(name, file);
        } catch (...) {
          // Out of memory, say: the part is checked in one pass after the pack.
          slot.checked.reset();
        }
      });
    } catch (const std::system_error&) {
      parts_.pop_back();
      return;
    }
    held_ += size;
  }

  // Waits for every check, and gives those whose members `pieces` lists with their pieces.
  std::vector<CheckedWrittenPart> take(std::vector<DeflatedMemberPieces>& pieces) {
    finish();
    std::vector<CheckedWrittenPart> checked;
    for (Slot& slot : parts_) {
      if (!slot.checked) continue;
      const auto member = std::find_if(pieces.begin(), pieces.end(), [&slot](const DeflatedMemberPieces& member) {
        return member.name == slot.checked->name;
      });
      if (member == pieces.end()) continue;
      slot.checked->pieces = std::move(member->pieces);
      checked.push_back(std::move(*slot.checked));
    }
    parts_.clear();
    held_ = 0;
    return checked;
  }

  // The parts checked so far as the check of the packed package takes them, waiting for those
  // still running there: a check that has read its part needs nothing more of the working
  // folder, and one whose part is gone with it is only not taken.
  static CheckedAhead handOver(std::shared_ptr<WrittenPartsCheckAhead> ahead, std::vector<DeflatedMemberPieces> pieces) {
    if (ahead->parts_.empty()) return {};
    auto held = std::make_shared<std::vector<DeflatedMemberPieces>>(std::move(pieces));
    return [ahead = std::move(ahead), held] { return ahead->take(*held); };
  }

 private:
  struct Slot {
    std::optional<CheckedWrittenPart> checked;
    std::thread worker;
  };
  void finish() {
    for (Slot& slot : parts_)
      if (slot.worker.joinable()) slot.worker.join();
  }

  std::list<Slot> parts_;  // a list: a running check fills its slot where it stands
  std::uint64_t held_ = 0;
};

void checkLimits(const Workbook& book) {
  if (book.sheets.empty() || book.sheets.size() > kMaxSheets || book.storedCellCount() > kMaxStoredCells)
    throw PackageWriteError(kWorkbookLimitsMessage);
}

// The packed result, read once into the buffer that is checked and then delivered.
SharedBytes readPackedResult(const fs::path& file) {
  return std::make_shared<const ByteBuffer>(orThrow(readFileByteVector(file, kArchiverOutputCap)));
}

// Whether the archiver did exactly what was asked of it: the source's entries in their order,
// less the removed ones, each untouched one with its checksum and sizes, and the new parts
// after them. Anything else (a name the tool stored differently, an entry it dropped) sends
// the save to packing the whole folder instead.
bool holdsSourceWithChanges(const SharedBytes& packed, const SharedBytes& source,
                            const SourceBackedFolder::Changes& changes) {
  Outcome<NativeArchive> before = NativeArchive::fromBytes(source);
  Outcome<NativeArchive> after = NativeArchive::fromBytes(packed);
  if (!before || !after) return false;
  const std::set<std::string> removed(changes.removed.begin(), changes.removed.end());
  const std::set<std::string> written(changes.written.begin(), changes.written.end());
  const std::set<std::string> sourceNames(before->names().begin(), before->names().end());
  std::vector<std::string> expected;
  expected.reserve(before->names().size() + written.size());
  for (const std::string& name : before->names())
    if (removed.count(name) == 0) expected.push_back(name);
  for (const std::string& name : changes.written)
    if (sourceNames.count(name) == 0) expected.push_back(name);
  if (after->names() != expected) return false;
  for (const std::string& name : expected) {
    if (written.count(name) != 0) continue;
    const NativeArchive::Entry* was = before->entry(name);
    const NativeArchive::Entry* is = after->entry(name);
    if (!was || !is || was->crc != is->crc || was->size != is->size || was->compressed != is->compressed ||
        was->method != is->method)
      return false;
  }
  return true;
}

// The source package with the folder's written parts put in and the removed ones left out,
// made in memory; null when a member cannot be carried over as it stands. `pieces` receives the
// pieces of the written parts deflated in more than one.
SharedBytes updateSourceInMemory(const ExcelArchive& archive, const fs::path& package,
                                 const SourceBackedFolder::Changes& changes, std::vector<DeflatedMemberPieces>& pieces) {
  std::vector<WrittenMember> written;
  written.reserve(changes.written.size());
  for (const std::string& name : changes.written) {
    std::optional<WrittenMember> member = writtenMemberFromFile(name, package / name);
    if (!member) return nullptr;
    written.push_back(std::move(*member));
  }
  Outcome<ByteBuffer> updated = updateArchiveInMemory(archive.native(), written, changes.removed, &pieces);
  if (!updated) return nullptr;
  return std::make_shared<const ByteBuffer>(std::move(updated).value());
}

// The save of a book with a source package: only the parts the edits touched are rewritten.
// Its quick ways each assume the source stands as it was read, and each falls back alone: the
// largest sheet part is read ahead (not in a book with charts) and taken only while it is still
// the source's, else read where needed; an edited sheet is spliced as bytes and written in
// pieces; the package is updated in memory from the source's own members, else by the zip tool
// (each checked to hold the source with exactly the changes), else packed as a whole folder; a
// large written part
// checked beside the save counts as checked only where its member inflates to those bytes
// (memberInflatesTo), else the check of the packed package reads it in one pass.
// `freshRecords`: for a package this save has just written fresh, the cell format of each style.
SharedBytes patchSourcePackage(const Workbook& book, const ExcelSource& source, const SaveOptions& options,
                               SaveReport& report,
                               std::unordered_map<CellStyle, std::int64_t, CellStyleHash> freshRecords = {}) {
  const Clock::time_point start = Clock::now();
  // Declared first, the working folder goes last, once every object working in it is gone. A
  // large written part makes its removal take several milliseconds: a check beside the write
  // removes it there, beside the write, rather than before the write starts.
  struct WorkingFolder {
    PackageCheck* check;
    TemporaryFolder folder;
    ~WorkingFolder() {
      if (check) check->removeBesideWrite(std::move(folder));
    }
  } working{options.checkBesideWrite, orThrow(TemporaryFolder::create("tarnell-xlsx-"))};
  const TemporaryFolder& temporary = working.folder;
  const fs::path package = temporary.path() / "package";
  const fs::path result = temporary.path() / "result.xlsx";

  ExcelArchive archive = orThrow(ExcelArchive::fromBytes(source.archive.shared()));
  checkPartReferences(source, archive);
  checkNameCollisions(archive);
  // Nothing is unpacked: a writer that asks for a part reads it from the source.
  SourceBackedFolder parts(package, archive);

  if (book.protection != source.protection) writeWorkbookProtection(book, package);
  std::map<std::string, ExcelPreparedSheet> prepared = writeWorkbookManifest(book, source, package, archive);

  const bool structureChanged = sheetStructureChanged(book, source);

  // The styles part is optional: a package without one gains it only when the save needs it.
  const bool stylesPresent = packagePartExists(kStylesPart, package);
  XmlDocument stylesDocument = loadStyles(stylesPresent, package);
  ExcelStyleWriter styles(stylesDocument.root(), source.styles);
  styles.adoptRecords(std::move(freshRecords));
  writeNamedCellStyles(book.cellStyles, source.cellStyles, styles);

  // The charts of a sheet kept read-only (a chart sheet) are drawn, never written: their parts
  // stay as they were read.
  const auto writesCharts = [](const Sheet& sheet) {
    return !sheet.readOnlyReason && sheet.charts && !sheet.charts->empty();
  };
  const bool anyCharts = std::any_of(book.sheets.begin(), book.sheets.end(), writesCharts);
  bool formulaContextChanged = structureChanged || book.names != source.names || tablesDiffer(book, source);
  for (std::size_t i = 0; !formulaContextChanged && i < std::min(book.sheets.size(), source.sheets.size()); ++i)
    formulaContextChanged = inputsDiffer(book.sheets[i], source.sheets[i]);
  const bool revisionUIDsInUse = sheetsUseRevision2Uids(book);

  // Which parts the save rewrites is known before the calculation (up to the first sheet without
  // a part, where the save stops).
  std::vector<SheetRewritePlan> plans;
  plans.reserve(book.sheets.size());
  for (const Sheet& sheet : book.sheets) {
    const auto found = prepared.find(sheet.id);
    if (found == prepared.end()) break;
    plans.emplace_back(planSheetRewrite(sheet, found->second, source, formulaContextChanged, revisionUIDsInUse));
  }
  // Made before the parts it reads: unless handed to the check, it waits for its threads before
  // they go.
  auto checkAhead = std::make_shared<WrittenPartsCheckAhead>();
  // Chart writers may write a sheet's part before it is read: then every part is read in turn.
  std::optional<SheetPartReadAhead> readAhead;
  if (!anyCharts)
    if (std::optional<std::string> path = partToReadAhead(book, prepared, plans, archive, package))
      readAhead.emplace(std::move(*path), package);
  const std::function<void()> answered = [&readAhead] {
    if (readAhead) readAhead->start();
  };

  // Held only for the rewrite: the check below opens the whole result again.
  std::optional<SaveCalculation> calculation(std::in_place, book, anyCharts, options.calculated, answered);
  if (readAhead) readAhead->finish();

  const CellValueSource values = calculation->source();
  ExcelArrayMetadata metadata(package);
  bool recalculationNeeded = false;
  bool tableStylesAdded = false;  // also differential formats of conditional rules
  // Chart caches read the save's calculation; made only for a workbook with charts.
  std::unique_ptr<FormulaEngine> chartEngine;
  std::set<std::string> drawingRemovals;  // chart and media parts of deleted objects
  for (const Sheet& sheet : book.sheets) {
    const auto found = prepared.find(sheet.id);
    if (found == prepared.end()) throw PackageWriteError(kMissingSourceWorksheetMessage);
    const ExcelPreparedSheet& entry = found->second;
    const Sheet& baseline = entry.baseline;
    if (sheet.charts != baseline.charts) recalculationNeeded = true;
    if (writesCharts(sheet)) {
      if (!chartEngine) {
        chartEngine = std::make_unique<FormulaEngine>([&book] { return book; });
        chartEngine->adoptPrepared(calculation->snapshotCopy());
      }
      charts::writeSheetCharts(sheet, baseline, book, package, chartEngine.get(), formulaContextChanged);
    }
    // Charts kept as read whose formulas a structure edit rewrote get them in their parts.
    if (sheet.keptChartFormulas) {
      const std::string& key = sheet.sourceSheetID ? *sheet.sourceSheetID : sheet.id;
      const auto asRead = std::find_if(source.sheets.begin(), source.sheets.end(),
                                       [&key](const Sheet& candidate) { return candidate.id == key; });
      writeKeptChartFormulas(sheet, asRead == source.sheets.end() ? nullptr : &*asRead, package);
    }
    const SheetRewritePlan& plan = plans[static_cast<std::size_t>(&sheet - book.sheets.data())];
    if (!plan.rewrite) continue;
    // The keys and the sheet as read are made here, one sheet at a time, not held by the plan
    // through the calculation.
    std::vector<Address> changedCells = plan.cellsChanged ? changedCellAddresses(baseline, sheet) : std::vector<Address>();
    const bool cellsChanged = plan.cellsChanged;
    const std::optional<Sheet> asRead = entry.moved ? std::nullopt : sheetWithID(source.sheets, sheet.id);
    const AnnotationBaseline annotationBaseline{baseline, asRead ? &asRead->notes : nullptr};

    // The part is edited as its bytes: only the cells that change are read and written anew.
    const bool partAsInSource = partStillAsInSource(entry.path, package);
    std::unique_ptr<ExcelSheetData> heldSheetData = readAhead ? readAhead->take(entry.path, package) : nullptr;
    if (!heldSheetData) heldSheetData = std::make_unique<ExcelSheetData>(loadPackagePartBytes(entry.path, package));
    ExcelSheetData& sheetData = *heldSheetData;
    if (!sheetData.isWorksheet()) continue;
    // Cells moved within the sheet are found in the part just read, when it is the source's.
    std::optional<KnownSourcePart> known;
    if (const auto given = sheetData.givenPart(); given && partAsInSource)
      known = KnownSourcePart{entry.path, given->first, given->second};
    MovedCellTemplates moved = orThrow(copyMovedCellXML(
        source, movedCellSourceLocations(changedCells, sheet, baseline), false, known ? &*known : nullptr));
    copyMovedCellRelationships(moved, source, entry.path, sheetData.worksheetRoot(), package);
    // The rewrite takes the changed keys and lets them go once it has read them.
    CellRewriteResult cells =
        rewriteWorksheetCells(baseline, sheet, std::move(changedCells), sheetData, styles, values, moved);
    if (cells.recalculationNeeded) recalculationNeeded = true;
    // Nothing reads the moved cells' source elements again (the rewritten cells hold copies):
    // they go before the formulas' results are written.
    moved = MovedCellTemplates();
    writeCellFormulaXML(baseline, sheet, calculation->sheetCells(sheet.id), cells.formulaValuesWritten, metadata,
                        formulaContextChanged, sheetData);
    std::vector<Address>().swap(cells.formulaValuesWritten);
    // Nothing after this reads the sheet's results again (unless a later sheet shares its id):
    // they go before the part is spliced and written, the save's largest moment.
    const bool lastOfItsID = std::none_of(std::next(book.sheets.begin(), &sheet - book.sheets.data() + 1),
                                          book.sheets.end(), [&sheet](const Sheet& later) { return later.id == sheet.id; });
    if (lastOfItsID) calculation->releaseSheet(sheet.id);
    writeWorksheetLayout(baseline, sheet, sheetData);
    writeRowStyles(baseline, sheet, sheetData, styles);
    orThrow(writeScenarios(baseline, sheet, sheetData.worksheetRoot()));
    writeSheetAutoFilter(baseline, sheet, sheetData.worksheetRoot());
    if (writeConditionalFormatting(baseline, sheet, sheetData.worksheetRoot(), stylesDocument.root()))
      tableStylesAdded = true;
    writeDataValidations(baseline, sheet, sheetData.worksheetRoot());
    writeCellWatches(baseline, sheet, sheetData.worksheetRoot());
    writeHyperlinksAndNotes(annotationBaseline, sheet, sheetData.worksheetRoot(), entry.path, package, archive);
    if (sheet.printSettings != baseline.printSettings)
      orThrow(writePageSetup(baseline.printSettings, sheet.printSettings, sheetData.worksheetRoot()));
    writeSparklineGroups(baseline, sheet, sheetData.worksheetRoot(), revisionUIDsInUse);
    if (sheet.tables != baseline.tables &&
        writeTables(baseline, sheet, sheetData.worksheetRoot(), entry.path, package, stylesDocument.root(), entry.moved))
      tableStylesAdded = true;
    if (sheet.charts != baseline.charts || sheet.images != baseline.images)
      drawingRemovals.merge(writeDrawings(baseline, sheet, sheetData.worksheetRoot(), entry.path, package, archive, book,
                                          chartEngine.get(), formulaContextChanged));
    writeWorksheetDimension(baseline, cellsChanged, entry.moved, sheetData);
    // Nor are the cells of the sheet as its part held them read again; those a row or column
    // edit moved are a copy of their own, as large as the sheet's moved part.
    if (lastOfItsID) found->second.baseline.cells = CellStore();
    // Written as it is made: a large part is never held whole beside its source.
    if (const std::optional<ExcelSheetData::Rewrite> after = sheetData.rewrite()) {
      orThrow(writeFileInsideInPieces(package, entry.path, [&after](const PieceSink& put) { return after->writeTo(put); }));
      checkAhead->start(entry.path, package / entry.path);
    }
  }
  chartEngine.reset();
  readAhead.reset();
  removeUnreferencedDrawingParts(drawingRemovals, package);
  calculation.reset();
  writePivots(book, source, prepared, package, archive, styles);

  metadata.save();
  if (styles.changed() || tableStylesAdded) {
    writePartDocument(stylesDocument, kStylesPart, package);
    if (!stylesPresent) linkWorkbookPart(kStylesPart, kStylesRelationshipType, kStylesContentType, "tarnellStyles", package);
  }
  const bool namesChanged = book.names != source.names;
  if (namesChanged || structureChanged) writeDefinedNames(book, source, package);
  if (namesChanged || structureChanged || recalculationNeeded) requestFullCalculation(package);
  report.rewrite = Clock::now() - start;

  // Packing starts from the source's own bytes: the archiver replaces and adds only the parts
  // written and deletes the removed ones, and every other entry keeps its compressed bytes.
  const Clock::time_point packStart = Clock::now();
  const SourceBackedFolder::Changes changes = parts.changes();
  const SharedBytes& sourceBytes = source.archive.shared();
  std::vector<DeflatedMemberPieces> pieces;
  SharedBytes packed = updateSourceInMemory(archive, package, changes, pieces);
  CheckedAhead checkedAhead;
  if (packed && holdsSourceWithChanges(packed, sourceBytes, changes)) {
    report.packedFromSource = true;
    checkedAhead = WrittenPartsCheckAhead::handOver(std::move(checkAhead), std::move(pieces));
  } else if (writeFileInside(temporary.path(), result.filename().string(), packageText(*sourceBytes)) &&
             updatePackageArchive(result, package, changes.written, changes.removed)) {
    // What the in-memory update could not carry over as it stands, the zip tool may.
    packed = readPackedResult(result);
    if (holdsSourceWithChanges(packed, sourceBytes, changes)) report.packedFromSource = true;
  }
  if (!report.packedFromSource) {
    // A source the archiver cannot update in place is packed as a whole folder instead.
    packed.reset();
    parts.unpackRemaining();
    orThrow(packPackageFolder(package, result));
    packed = readPackedResult(result);
  }
  report.pack = Clock::now() - packStart;
  checkPacked(PackedPackage{packed, sourceBytes, std::move(checkedAhead)}, options, report);
  return packed;
}

// A package in the Strict form is read with its namespaces mapped; its parts are never patched
// (they would mix both forms) and the workbook is saved as a new transitional package instead.
bool sourceInStrictForm(const ExcelSource& source) {
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(source.archive.shared());
  if (!archive || !archive->hasPart(kWorkbookPartPath)) return false;
  return archive->xmlDocument(kWorkbookPartPath) && archive->strictForm();
}

SharedBytes saveFreshBook(const Workbook& book, const SaveOptions& options, SaveReport& report) {
  report.freshPackage = true;
  TemporaryFolder temporary = orThrow(TemporaryFolder::create("tarnell-xlsx-"));
  const fs::path fresh = temporary.path() / "fresh.xlsx";
  const Clock::time_point start = Clock::now();
  const SaveCalculation calculation(book, false, options.calculated);
  writeFreshPackage(book, calculation.source(), fresh);
  report.rewrite = Clock::now() - start;
  if (options.importer) {
    Workbook readBack = orThrow(options.importer(fresh));
    if (!readBack.source) throw PackageWriteError(kMissingWorkbookPartMessage);
    ExcelSource adopted = *readBack.source;
    adopted.paths.clear();
    for (std::size_t i = 0; i < readBack.sheets.size() && i < book.sheets.size(); ++i) {
      const auto path = readBack.source->paths.find(readBack.sheets[i].id);
      if (path != readBack.source->paths.end()) adopted.paths[book.sheets[i].id] = path->second;
    }
    for (std::size_t i = 0; i < adopted.sheets.size() && i < book.sheets.size(); ++i)
      adopted.sheets[i].id = book.sheets[i].id;
    Workbook patched = book;
    patched.source = SharedOptional<ExcelSource>(std::move(adopted));
    // The fresh package was written from the model as it stands: rows and columns inserted or
    // deleted since the book was read are already in its parts, and a duplicated sheet has its
    // own part there. Replaying the edits on those parts would move their cells a second time.
    for (Sheet& sheet : patched.sheets) {
      sheet.structureEdits.reset();
      sheet.sourceSheetID.reset();
    }
    // The fresh package already holds a cell format for every style of the book: cells the
    // patch rewrites reuse it rather than adding a copy read against another package's list.
    // The patched book has another source (its date system among what the calculation reads):
    // a calculation given for the book does not stand for it.
    SaveOptions patchOptions = options;
    patchOptions.calculated.reset();
    return patchSourcePackage(patched, *patched.source, patchOptions, report, freshStyleRecords(freshStyleList(book)));
  }
  // Without the importer the fresh package is the result: checked like any other, then written.
  SharedBytes bytes = readPackedResult(fresh);
  checkPacked(PackedPackage{bytes, nullptr, {}}, options, report);
  return bytes;
}

}  // namespace

Outcome<Workbook> importSavedPackage(const fs::path& package) {
  ImportOutcome imported = importExcelWorkbook(package.string());
  if (imported) return std::move(imported).value();
  if (imported.error().cancelled || imported.error().error.message.empty()) return FileError(kResultDoesNotOpenMessage);
  return imported.error().error;
}

Outcome<SharedBytes> encodeWorkbookPackage(const Workbook& book, const SaveOptions& options) {
  SaveReport scratch;
  SaveReport& report = options.report ? *options.report : scratch;
  report = SaveReport{};
  try {
    checkLimits(book);
    if (!book.source) return saveFreshBook(book, options, report);
    if (sourceInStrictForm(*book.source)) {
      Workbook transitional = book;
      transitional.source = SharedOptional<ExcelSource>();
      // Another book than the one calculated: it calculates on its own.
      SaveOptions transitionalOptions = options;
      transitionalOptions.calculated.reset();
      return saveFreshBook(transitional, transitionalOptions, report);
    }
    const ExcelSource& source = *book.source;
    if (unchangedBook(book, source)) {
      report.unchangedShortcut = true;
      return source.archive.shared();
    }
    return patchSourcePackage(book, source, options, report);
  } catch (const PackageWriteError& failure) {
    return failure.error();
  } catch (const std::bad_alloc&) {
    return FileError(kSaveOutOfMemoryMessage);
  }
}

PackageCheck::~PackageCheck() {
  if (worker_.joinable()) worker_.join();
  if (remover_.joinable()) remover_.join();
}

void PackageCheck::removeBesideWrite(TemporaryFolder folder) noexcept {
  if (remover_.joinable()) remover_.join();
  try {
    remover_ = std::thread([held = std::move(folder)]() mutable { held.remove(); });
  } catch (...) {
    // No thread to be had: the folder, held by the work that could not start, went with it.
  }
}

void PackageCheck::start(SharedBytes packed, SharedBytes source, SaveReport* report, CheckedAhead checkedAhead) {
  if (worker_.joinable()) worker_.join();
  report_ = report;
  const auto run = [this, packed = PackedPackage{std::move(packed), std::move(source), std::move(checkedAhead)}] {
    outcome_ = checkPackedPackage(packed, rewrittenParts_, took_);
  };
  try {
    worker_ = std::thread(run);
  } catch (const std::system_error&) {
    run();  // no thread to be had: the check runs here, before the write
  }
}

Outcome<void> PackageCheck::result() {
  const auto start = std::chrono::steady_clock::now();
  if (worker_.joinable()) worker_.join();
  if (report_) {
    report_->rewrittenParts = rewrittenParts_;
    report_->check = took_;
    report_->checkWaited = std::chrono::steady_clock::now() - start;
  }
  return outcome_;
}

Outcome<void> writeWorkbookPackage(const Workbook& book, const fs::path& destination, const SaveOptions& options) {
  // The package is checked while its file is written; the file replaces the destination only
  // once the check has accepted it.
  PackageCheck check;
  SaveOptions checkedBesideWrite = options;
  checkedBesideWrite.checkBesideWrite = &check;
  Outcome<SharedBytes> bytes = encodeWorkbookPackage(book, checkedBesideWrite);
  if (!bytes) return bytes.error();
  return replaceFileAtomically(destination, packageText(**bytes), [&check] { return check.result(); });
}

Outcome<void> saveWorkbook(const Workbook& book, const fs::path& destination,
                           std::shared_ptr<const CalculationSnapshot> calculated) {
  SaveOptions options;
  options.importer = importSavedPackage;
  options.calculated = std::move(calculated);
  return writeWorkbookPackage(book, destination, options);
}

}  // namespace tarnell
