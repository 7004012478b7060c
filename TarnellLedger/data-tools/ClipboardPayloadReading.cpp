// Reading the private clipboard document as it streams past: the rows of cells, values and
// kinds go straight into the payload, and only one small value at a time (a cell, an origin,
// the cut, the notes and links of an area) is built as a JSON tree, so a paste of tens of
// megabytes never holds the whole document as a tree beside the cells made from it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/NestingLimits.h"
#include "common/number_text.h"
#include "data-tools/ClipboardPayload.h"
#include "model/WorkbookJSON.h"

namespace tarnell {

namespace {

using ClipboardReadJson = nlohmann::json;

// The text members of a cell that the quick path reads as they are.
constexpr const char* kClipboardReadCellTexts[] = {"errorCode", "cachedValue", "cachedType", "formulaKind", "arrayRef",
                                                   "spillParent"};

// Cells read back: a cell of an input, a style, a source location and plain texts is made
// here, its style decoded and interned once per distinct style; any other through the model's
// coding.
class ClipboardCellReader {
 public:
  std::optional<Cell> read(const ClipboardReadJson& object) {
    if (object.is_object() && object.size() <= 9) {
      const auto input = object.find("input");
      const auto style = object.find("style");
      const auto location = object.find("sourceCellLocation");
      std::size_t known = (input != object.end()) + (style != object.end()) + (location != object.end());
      bool texts = true;
      for (const char* key : kClipboardReadCellTexts) {
        const auto found = object.find(key);
        if (found == object.end()) continue;
        ++known;
        texts = texts && found->is_string();
      }
      if (known == object.size() && texts && input != object.end() && input->is_string() && style != object.end() &&
          style->is_object() && (location == object.end() || location->is_number_unsigned())) {
        auto cached = styles_.find(*style);
        if (cached == styles_.end()) {
          Outcome<CellStyle> decoded = fromJSONValue<CellStyle>(*style);
          if (!decoded) return std::nullopt;
          cached = styles_.emplace(*style, internStyle(*decoded)).first;
        }
        Cell cell;
        cell.input = input->get<std::string>();
        cell.styleBox = cached->second;
        if (location != object.end()) cell.sourceCellLocation = location->get<std::uint64_t>();
        for (const char* key : kClipboardReadCellTexts) {
          const auto found = object.find(key);
          if (found == object.end()) continue;
          const std::string& text = found->get_ref<const std::string&>();
          const std::string_view name = key;
          if (name == "errorCode") cell.setErrorCode(text);
          else if (name == "cachedValue") cell.cachedValue = text;
          else if (name == "cachedType") cell.setCachedType(text);
          else if (name == "formulaKind") cell.setFormulaKind(text);
          else if (name == "arrayRef") cell.setArrayRef(text);
          else cell.setSpillParent(text);
        }
        return cell;
      }
    }
    Outcome<Cell> cell = fromJSONValue<Cell>(object);
    if (!cell) return std::nullopt;
    return std::move(*cell);
  }

 private:
  std::unordered_map<ClipboardReadJson, CellStyleBox> styles_;
};

// One value built as a tree while it streams past, with the rules of the strict reader:
// no repeated key in an object, bounded nesting, numbers read by the shared number reader.
// A value nobody reads is only walked through (`discard`).
class ClipboardValueCapture {
 public:
  void begin(bool discard) {
    discard_ = discard;
    root_ = ClipboardReadJson();
    stack_.clear();
    depth_ = 0;
    pending_ = nullptr;
  }
  bool active() const { return depth_ > 0; }
  ClipboardReadJson& value() { return root_; }

  // A scalar; true when accepted.
  bool put(ClipboardReadJson value) {
    if (discard_) return true;
    return place(std::move(value)) != nullptr;
  }
  bool open(bool object) {
    if (depth_ >= kMaxJsonNesting) return false;
    ++depth_;
    if (discard_) return true;
    ClipboardReadJson* made = place(object ? ClipboardReadJson::object() : ClipboardReadJson::array());
    if (made == nullptr) return false;
    stack_.push_back(made);
    return true;
  }
  bool key(std::string& name) {
    if (discard_) return true;
    ClipboardReadJson& object = *stack_.back();
    if (object.contains(name)) return false;
    pending_ = &object[name];
    return true;
  }
  // Closes the innermost container; true when that ended the whole value.
  bool close() {
    --depth_;
    if (!discard_) stack_.pop_back();
    return depth_ == 0;
  }

 private:
  ClipboardReadJson* place(ClipboardReadJson value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    ClipboardReadJson& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    *pending_ = std::move(value);
    return pending_;
  }

  bool discard_ = false;
  ClipboardReadJson root_;
  std::vector<ClipboardReadJson*> stack_;
  std::size_t depth_ = 0;
  ClipboardReadJson* pending_ = nullptr;
};

// The payload's shape, read by nlohmann's event interface. The document object and each
// object of `areas` are areas; their "cells", "values" and "valueKinds" stream row by row,
// every other member is captured whole and decoded when it ends.
class ClipboardPayloadEvents {
 public:
  std::optional<ClipboardCells> take() {
    if (!finished_) return std::nullopt;
    return std::move(payload_);
  }

  bool null() { return scalar(ClipboardReadJson(nullptr)); }
  bool boolean(bool value) { return scalar(ClipboardReadJson(value)); }
  bool number_integer(ClipboardReadJson::number_integer_t value) { return scalar(ClipboardReadJson(value)); }
  bool number_unsigned(ClipboardReadJson::number_unsigned_t value) { return scalar(ClipboardReadJson(value)); }
  bool number_float(ClipboardReadJson::number_float_t, const ClipboardReadJson::string_t& text) {
    const std::optional<double> value = number_text::parse_decimal(text);
    if (!value) return false;
    return scalar(ClipboardReadJson(*value));
  }
  bool string(ClipboardReadJson::string_t& text) {
    if (!capture_.active() && !frames_.empty() && frames_.back().kind == FrameKind::textRow) {
      frames_.back().texts->push_back(std::move(text));
      return true;
    }
    return scalar(ClipboardReadJson(std::move(text)));
  }
  bool binary(ClipboardReadJson::binary_t&) { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(ClipboardReadJson::string_t& name) {
    if (capture_.active()) return capture_.key(name);
    Frame& frame = frames_.back();
    for (const std::string& seen : frame.seen)
      if (seen == name) return false;  // a repeated key
    frame.seen.push_back(name);
    frame.key = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

 private:
  enum class FrameKind { area, areaList, cellRows, cellRow, textRows, textRow };
  struct Frame {
    explicit Frame(FrameKind of) : kind(of) {}
    FrameKind kind;
    ClipboardArea* area = nullptr;                          // area: the one being read
    bool document = false;                                  // area: the document itself
    std::vector<std::string> seen;                          // area: its keys so far
    std::string key;                                        // area: the key being read
    std::vector<std::vector<Cell>>* cellRows = nullptr;     // cellRows, cellRow
    std::vector<std::vector<std::string>>* textRows = nullptr;  // textRows
    std::vector<std::string>* texts = nullptr;              // textRow
  };

  // A scalar where a value is expected.
  bool scalar(ClipboardReadJson value) {
    if (capture_.active()) return capture_.put(std::move(value));
    if (frames_.empty()) return false;  // the document must be an object
    Frame& frame = frames_.back();
    if (frame.kind != FrameKind::area) return false;  // rows hold arrays, cells objects, texts strings
    // The rows of cells are required; values, kinds and areas are rows or absent (null).
    const bool rows = frame.key == "values" || frame.key == "valueKinds" || (frame.document && frame.key == "areas");
    if (frame.key == "cells" || (rows && !value.is_null())) return false;
    if (rows) return true;
    capture_.begin(false);
    capture_.put(std::move(value));
    return member(frame, capture_.value());
  }

  bool open(bool object) {
    if (capture_.active()) return capture_.open(object);
    if (frames_.empty()) {
      if (!object || finished_) return false;
      Frame root{FrameKind::area};
      root.area = &payload_.grid;
      root.document = true;
      frames_.push_back(std::move(root));
      return true;
    }
    Frame& frame = frames_.back();
    switch (frame.kind) {
      case FrameKind::area: {
        if (frame.key == "cells") {
          if (object) return false;
          Frame rows{FrameKind::cellRows};
          rows.cellRows = &frame.area->cells;
          frames_.push_back(std::move(rows));
          return true;
        }
        if (frame.key == "values" || frame.key == "valueKinds") {
          if (object) return false;
          auto& target = frame.key == "values" ? frame.area->values : frame.area->valueKinds;
          target.emplace();
          Frame rows{FrameKind::textRows};
          rows.textRows = &*target;
          frames_.push_back(std::move(rows));
          return true;
        }
        if (frame.document && frame.key == "areas") {
          if (object) return false;
          payload_.areas.emplace();
          frames_.push_back(Frame{FrameKind::areaList});
          return true;
        }
        // Any other member is read whole; one this reader does not know is walked past.
        capture_.begin(!knownMember(frame));
        return capture_.open(object);
      }
      case FrameKind::areaList: {
        if (!object) return false;
        payload_.areas->emplace_back();
        Frame area{FrameKind::area};
        area.area = &payload_.areas->back();
        frames_.push_back(std::move(area));
        return true;
      }
      case FrameKind::cellRows: {
        if (object) return false;
        frame.cellRows->emplace_back();
        Frame row{FrameKind::cellRow};
        row.cellRows = frame.cellRows;
        frames_.push_back(std::move(row));
        return true;
      }
      case FrameKind::cellRow:
        if (!object) return false;
        capture_.begin(false);
        return capture_.open(true);
      case FrameKind::textRows: {
        if (object) return false;
        frame.textRows->emplace_back();
        Frame row{FrameKind::textRow};
        row.texts = &frame.textRows->back();
        frames_.push_back(std::move(row));
        return true;
      }
      case FrameKind::textRow: return false;
    }
    return false;
  }

  bool close() {
    if (capture_.active()) {
      if (!capture_.close()) return true;
      Frame& frame = frames_.back();
      if (frame.kind == FrameKind::cellRow) {
        std::optional<Cell> cell = cells_.read(capture_.value());
        if (!cell) return false;
        frame.cellRows->back().push_back(std::move(*cell));
        return true;
      }
      if (!knownMember(frame)) return true;
      return member(frame, capture_.value());
    }
    const Frame ended = std::move(frames_.back());
    frames_.pop_back();
    if (ended.kind != FrameKind::area) return true;
    // Every area has its origin and its cells.
    if (!hasKey(ended, "origin") || !hasKey(ended, "cells")) return false;
    if (ended.document) finished_ = true;
    return true;
  }

  static bool hasKey(const Frame& frame, std::string_view name) {
    for (const std::string& seen : frame.seen)
      if (seen == name) return true;
    return false;
  }
  static bool knownMember(const Frame& frame) {
    static constexpr std::string_view kAreaMembers[] = {
        "origin",     "sourceRows",       "sourceColumns", "annotations",        "annotationUnsupported",
        "uncarriedAnnotation", "sparklines", "sparklineForeign", "merges", "conditionalFormats", "validations"};
    for (std::string_view known : kAreaMembers)
      if (frame.key == known) return true;
    return frame.document && (frame.key == "cut" || frame.key == "styleNamespace" || frame.key == "sourceSheet");
  }

  // An annotation without its position, or a sparkline without its position or group, does
  // not decode.
  static bool positioned(const ClipboardReadJson& list, const char* required) {
    if (!list.is_array()) return false;
    for (const ClipboardReadJson& entry : list) {
      if (!entry.is_object()) return false;
      const auto row = entry.find("row");
      const auto column = entry.find("column");
      if (row == entry.end() || !row->is_number_integer() || column == entry.end() || !column->is_number_integer())
        return false;
      if (required && (!entry.contains(required) || !entry.at(required).is_object())) return false;
    }
    return true;
  }

  // An array of model values; false when it is not one or an entry does not decode.
  template <typename T>
  static bool readModelList(const ClipboardReadJson& value, std::vector<T>& list) {
    if (!value.is_array()) return false;
    for (const ClipboardReadJson& entry : value) {
      Outcome<T> item = fromJSONValue<T>(entry);
      if (!item) return false;
      list.push_back(std::move(*item));
    }
    return true;
  }

  // A member read whole, decoded into its area (or the document); false when it does not
  // decode. Null is an absent optional member.
  bool member(Frame& frame, ClipboardReadJson& value) {
    ClipboardArea& area = *frame.area;
    const std::string& name = frame.key;
    try {
      if (name == "origin") {
        Outcome<Address> origin = fromJSONValue<Address>(value);
        if (!origin) return false;
        area.origin = *origin;
        return true;
      }
      if (value.is_null()) return true;
      if (name == "sourceRows") area.sourceRows = value.get<std::vector<std::int64_t>>();
      else if (name == "sourceColumns") area.sourceColumns = value.get<std::vector<std::int64_t>>();
      else if (name == "annotationUnsupported") area.annotationUnsupported = value.get<bool>();
      else if (name == "uncarriedAnnotation") area.uncarriedAnnotation = value.get<std::string>();
      else if (name == "sparklineForeign") area.sparklineForeign = value.get<bool>();
      else if (name == "annotations") {
        if (!positioned(value, nullptr)) return false;
        area.annotations = std::move(value);
      } else if (name == "sparklines") {
        if (!positioned(value, "group")) return false;
        area.sparklines = std::move(value);
      } else if (name == "merges") {
        if (!readModelList(value, area.merges.emplace())) return false;
      } else if (name == "conditionalFormats") {
        if (!readModelList(value, area.conditionalFormats.emplace())) return false;
      } else if (name == "validations") {
        if (!value.is_array()) return false;
        std::vector<ValidationRule>& rules = area.validations.emplace();
        for (ClipboardReadJson& rule : value) {
          if (!rule.is_object()) return false;
          rules.emplace_back(std::move(rule));
        }
      } else if (name == "styleNamespace") {
        payload_.styleNamespace = value.get<std::string>();
      } else if (name == "sourceSheet") {
        payload_.sourceSheet = value.get<std::string>();
      } else if (name == "cut") {
        if (!value.contains("namespace") || !value.contains("sheetID") || !value.contains("range") ||
            !value.contains("generation"))
          return false;
        Outcome<MergeRange> range = fromJSONValue<MergeRange>(value.at("range"));
        if (!range) return false;
        payload_.cut = ClipboardCut{value.at("namespace").get<std::string>(), value.at("sheetID").get<std::string>(),
                                    *range, value.at("generation").get<std::uint64_t>()};
      }
    } catch (const std::exception&) {
      return false;  // a value of the wrong type
    }
    return true;
  }

  ClipboardCells payload_;
  std::vector<Frame> frames_;
  ClipboardValueCapture capture_;
  ClipboardCellReader cells_;
  bool finished_ = false;
};

}  // namespace

std::optional<ClipboardCells> decodeClipboardCells(std::string_view data) {
  if (data.size() > kClipboardByteLimit) return std::nullopt;
  ClipboardPayloadEvents events;
  try {
    if (!ClipboardReadJson::sax_parse(data.begin(), data.end(), &events, ClipboardReadJson::input_format_t::json,
                                      true, false))
      return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return events.take();
}

}  // namespace tarnell
