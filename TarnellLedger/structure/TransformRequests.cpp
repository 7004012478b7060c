#include "structure/TransformRequests.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/JsonTextScan.h"
#include "base/NestingLimits.h"
#include "common/number_text.h"
#include "common/utf8.h"

#include "calculation/EngineCalls.h"
#include "model/WorkbookJSON.h"
#include "tarnell_engine.h"

namespace tarnell {

namespace {

using json = nlohmann::json;

// What went wrong in a reply that is JSON: a member missing (or null) where one is required, or
// one of the wrong type.
enum class TransformReplyFault : std::uint8_t { none, missing, format };

// Reads a transform reply from the parser's events. It keeps the rules of reading the whole
// tree first: a duplicate key, nesting past the limit or a number the shared reader refuses
// makes the text unreadable; otherwise the members are checked in the order "error",
// "sheets", "cells", "probes", "names", each list item by item and each item's members in
// their order, and the first fault found in that order is the one reported. Unknown members
// are read and left alone.
class TransformReplyReader {
 public:
  bool null() { return scalar(Kind::null); }
  bool boolean(bool v) {
    flag_ = v;
    return scalar(Kind::boolean);
  }
  bool number_integer(json::number_integer_t v) {
    integer_ = v;
    return scalar(Kind::integer);
  }
  bool number_unsigned(json::number_unsigned_t v) {
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return scalar(Kind::other);
    integer_ = static_cast<std::int64_t>(v);
    return scalar(Kind::integer);
  }
  bool number_float(json::number_float_t, const json::string_t& text) {
    if (!number_text::parse_decimal(text)) return false;
    return scalar(Kind::other);
  }
  bool string(json::string_t& s) {
    text_ = &s;
    return scalar(Kind::text);
  }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    if (frames_.size() >= kMaxJsonNesting) return false;
    if (frames_.empty()) {
      frames_.push_back(Frame{Role::root});
      return true;
    }
    Frame made = containerFrame(true);
    if (made.role == Role::item) item_ = Item{};
    frames_.push_back(std::move(made));
    return true;
  }
  bool start_array(std::size_t) {
    if (frames_.size() >= kMaxJsonNesting || frames_.empty()) return false;
    frames_.push_back(containerFrame(false));
    return true;
  }
  bool key(json::string_t& k) {
    Frame& frame = frames_.back();
    const int known = frame.role == Role::root ? memberIndex(kRootMembers, k)
                      : frame.role == Role::item ? memberIndex(itemMembers(frame), k)
                                                 : -1;
    if (known >= 0) {
      if (frame.seen & (1u << known)) return false;
      frame.seen |= 1u << known;
    } else {
      if (std::find(frame.otherKeys.begin(), frame.otherKeys.end(), k) != frame.otherKeys.end()) return false;
      frame.otherKeys.push_back(k);
    }
    pending_ = known;
    return true;
  }
  bool end_object() {
    const Role role = frames_.back().role;
    const int member = frames_.back().member;
    frames_.pop_back();
    if (role == Role::item) finishItem(member);
    return true;
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  Outcome<ReferenceResult> finish() {
    for (TransformReplyFault fault : faults_)
      if (fault != TransformReplyFault::none)
        return FileError(fault == TransformReplyFault::missing ? kJSONMissingSentence : kJSONFormatSentence);
    return std::move(result_);
  }

 private:
  enum class Kind : std::uint8_t { null, boolean, integer, text, other };
  // The members of the reply, in the order they are checked; a list's items are read into
  // `item_` and checked when they end.
  enum Member : int { error = 0, sheets, cells, probes, names };
  enum class Role : std::uint8_t { root, sheetNames, list, item, skipped };
  struct Frame {
    explicit Frame(Role r, int m = -1) : role(r), member(m) {}
    Role role;
    int member = -1;    // the reply member a list or item belongs to
    unsigned seen = 0;  // the known keys read so far
    std::vector<std::string> otherKeys;
  };
  // A list item's members, by their position in the member list of its kind.
  struct Item {
    std::array<Kind, 5> kinds{Kind::null, Kind::null, Kind::null, Kind::null, Kind::null};
    std::array<std::int64_t, 5> integers{};
    std::array<std::string, 5> texts;
    bool flag = false;
  };

  static constexpr std::array<std::string_view, 5> kRootMembers{"error", "sheets", "cells", "probes", "names"};
  static constexpr std::array<std::string_view, 5> kCellMembers{"sheet", "row", "column", "input", ""};
  static constexpr std::array<std::string_view, 5> kProbeMembers{"key", "formula", "", "", ""};
  static constexpr std::array<std::string_view, 5> kNameMembers{"name", "formula", "scope", "hidden", "comment"};

  static int memberIndex(const std::array<std::string_view, 5>& members, std::string_view key) {
    for (std::size_t i = 0; i < members.size(); ++i)
      if (!members[i].empty() && members[i] == key) return static_cast<int>(i);
    return -1;
  }
  const std::array<std::string_view, 5>& itemMembers(const Frame& frame) const {
    return frame.member == cells ? kCellMembers : frame.member == probes ? kProbeMembers : kNameMembers;
  }

  void fault(int member, TransformReplyFault kind) {
    if (faults_[static_cast<std::size_t>(member)] == TransformReplyFault::none)
      faults_[static_cast<std::size_t>(member)] = kind;
  }

  // The frame of a container that starts now, under the pending key or as a list element.
  Frame containerFrame(bool object) {
    const Frame& top = frames_.back();
    switch (top.role) {
      case Role::root:
        if (pending_ == sheets && !object) {
          result_.sheets.emplace();
          return Frame{Role::sheetNames, sheets};
        }
        if ((pending_ == cells || pending_ == probes || pending_ == names) && !object) {
          if (pending_ == cells) result_.cells.emplace();
          if (pending_ == probes) result_.probes.emplace();
          if (pending_ == names) result_.names.emplace();
          return Frame{Role::list, pending_};
        }
        if (pending_ >= 0) fault(pending_, TransformReplyFault::format);
        return Frame{Role::skipped};
      case Role::sheetNames: fault(sheets, TransformReplyFault::format); return Frame{Role::skipped};
      case Role::list:
        if (object) return Frame{Role::item, top.member};
        fault(top.member, TransformReplyFault::format);
        return Frame{Role::skipped};
      case Role::item:
        if (pending_ >= 0) item_.kinds[static_cast<std::size_t>(pending_)] = Kind::other;
        return Frame{Role::skipped};
      case Role::skipped: return Frame{Role::skipped};
    }
    return Frame{Role::skipped};
  }

  bool scalar(Kind kind) {
    if (frames_.empty()) return false;  // the reply is an object
    Frame& top = frames_.back();
    switch (top.role) {
      case Role::root:
        if (pending_ < 0 || kind == Kind::null) break;
        if (pending_ == error && kind == Kind::text) result_.error = std::move(*text_);
        else fault(pending_, TransformReplyFault::format);
        break;
      case Role::sheetNames:
        if (kind == Kind::text) result_.sheets->push_back(std::move(*text_));
        else fault(sheets, TransformReplyFault::format);
        break;
      case Role::list: fault(top.member, TransformReplyFault::format); break;
      case Role::item:
        if (pending_ < 0) break;
        item_.kinds[static_cast<std::size_t>(pending_)] = kind;
        if (kind == Kind::integer) item_.integers[static_cast<std::size_t>(pending_)] = integer_;
        if (kind == Kind::text) item_.texts[static_cast<std::size_t>(pending_)] = std::move(*text_);
        if (kind == Kind::boolean) item_.flag = flag_;
        break;
      case Role::skipped: break;
    }
    return true;
  }

  // A required member of the item in `want`'s kind; the fault of the first that is not.
  TransformReplyFault required(std::size_t at, Kind want) const {
    if (item_.kinds[at] == Kind::null) return TransformReplyFault::missing;
    return item_.kinds[at] == want ? TransformReplyFault::none : TransformReplyFault::format;
  }

  void finishItem(int list) {
    if (faults_[static_cast<std::size_t>(list)] != TransformReplyFault::none) return;  // only the first counts
    std::array<std::pair<std::size_t, Kind>, 5> wanted{};
    std::size_t count = 0;
    if (list == cells) {
      wanted = {{{0, Kind::integer}, {1, Kind::integer}, {2, Kind::integer}, {3, Kind::text}, {0, Kind::null}}};
      count = 4;
    } else if (list == probes) {
      wanted = {{{0, Kind::text}, {1, Kind::text}, {0, Kind::null}, {0, Kind::null}, {0, Kind::null}}};
      count = 2;
    } else {
      wanted = {{{0, Kind::text}, {1, Kind::text}, {3, Kind::boolean}, {4, Kind::text}, {0, Kind::null}}};
      count = 4;
    }
    for (std::size_t i = 0; i < count; ++i) {
      // A name's optional scope is checked in its place, after the formula.
      if (list == names && i == 2 && item_.kinds[2] != Kind::null && item_.kinds[2] != Kind::integer)
        return fault(list, TransformReplyFault::format);
      if (const TransformReplyFault f = required(wanted[i].first, wanted[i].second); f != TransformReplyFault::none)
        return fault(list, f);
    }
    if (list == cells) {
      result_.cells->push_back(ReferenceResult::Formula{item_.integers[0], item_.integers[1], item_.integers[2],
                                                        std::move(item_.texts[3])});
    } else if (list == probes) {
      result_.probes->push_back(ReferenceResult::Probe{std::move(item_.texts[0]), std::move(item_.texts[1])});
    } else {
      ReferenceResult::Name name;
      name.name = std::move(item_.texts[0]);
      name.formula = std::move(item_.texts[1]);
      if (item_.kinds[2] == Kind::integer) name.scope = item_.integers[2];
      name.hidden = item_.flag;
      name.comment = std::move(item_.texts[4]);
      result_.names->push_back(std::move(name));
    }
  }

  ReferenceResult result_;
  std::array<TransformReplyFault, 5> faults_{};
  std::vector<Frame> frames_;
  int pending_ = -1;
  Item item_;
  // The scalar being delivered.
  bool flag_ = false;
  std::int64_t integer_ = 0;
  json::string_t* text_ = nullptr;
};

// Reads a reply written exactly as the engine writes one (members in its order, no spaces,
// integers without sign or fraction where it writes them so, texts of UTF-8 and the escapes it
// writes); none for any other text, which the reader above then reads. A large reply names
// every formula of the workbook, and this reads it several times faster.
class TransformReplyScanner {
 public:
  explicit TransformReplyScanner(std::string_view text) : text_(text) {}

  std::optional<ReferenceResult> read() {
    ReferenceResult result;
    result.sheets.emplace();
    result.cells.emplace();
    result.probes.emplace();
    result.names.emplace();
    if (!literal(R"({"sheets":[)")) return std::nullopt;
    if (!list([&] { return text(result.sheets->emplace_back()); })) return std::nullopt;
    if (!literal(R"(,"cells":[)")) return std::nullopt;
    if (!list([&] {
          ReferenceResult::Formula& cell = result.cells->emplace_back();
          return literal(R"({"sheet":)") && integer(cell.sheet) && literal(R"(,"row":)") && integer(cell.row) &&
                 literal(R"(,"column":)") && integer(cell.column) && literal(R"(,"input":)") && text(cell.input) &&
                 literal("}");
        }))
      return std::nullopt;
    if (!literal(R"(,"probes":[)")) return std::nullopt;
    if (!list([&] {
          ReferenceResult::Probe& probe = result.probes->emplace_back();
          return literal(R"({"key":)") && text(probe.key) && literal(R"(,"formula":)") && text(probe.formula) &&
                 literal("}");
        }))
      return std::nullopt;
    if (!literal(R"(,"names":[)")) return std::nullopt;
    if (!list([&] {
          ReferenceResult::Name& name = result.names->emplace_back();
          if (!literal(R"({"name":)") || !text(name.name) || !literal(R"(,"formula":)") || !text(name.formula) ||
              !literal(R"(,"scope":)"))
            return false;
          if (!literal("null")) {
            std::int64_t scope = 0;
            if (!integer(scope)) return false;
            name.scope = scope;
          }
          if (literal(R"(,"hidden":true)")) name.hidden = true;
          else if (!literal(R"(,"hidden":false)")) return false;
          return literal(R"(,"comment":)") && text(name.comment) && literal("}");
        }))
      return std::nullopt;
    if (!literal("}") || at_ != text_.size()) return std::nullopt;
    return result;
  }

 private:
  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // Items up to the closing bracket, separated by commas; the opening one is read.
  template <typename Item>
  bool list(Item item) {
    if (literal("]")) return true;
    do {
      if (!item()) return false;
    } while (literal(","));
    return literal("]");
  }

  // Digits without a sign or leading zero, at most 18 of them.
  bool integer(std::int64_t& value) {
    const std::size_t start = at_;
    value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && at_ - start < 18)
      value = value * 10 + (text_[at_++] - '0');
    const std::size_t digits = at_ - start;
    if (digits == 0 || (digits > 1 && text_[start] == '0')) return false;
    return at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9';
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool text(std::string& out) {
    if (!literal("\"")) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    std::size_t run = at_;
    while (at_ < text_.size()) {
      at_ = static_cast<std::size_t>(jsontext::plainRunEnd(text_.data() + at_, text_.data() + text_.size()) - text_.data());
      if (at_ >= text_.size()) break;
      const unsigned char c = bytes[at_];
      if (c == '"') {
        out.append(text_.data() + run, at_ - run);
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t length = utf8::sequence_length(bytes + at_, text_.size() - at_);
        if (length == 0) return false;
        at_ += length;
        continue;
      }
      if (c != '\\') {
        ++at_;
        continue;
      }
      out.append(text_.data() + run, at_ - run);
      if (++at_ >= text_.size()) return false;
      const char escape = text_[at_++];
      switch (escape) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          if (at_ + 4 > text_.size()) return false;
          std::uint32_t code = 0;
          for (int k = 0; k < 4; ++k) {
            const int digit = hexDigit(text_[at_++]);
            if (digit < 0) return false;
            code = code * 16 + static_cast<std::uint32_t>(digit);
          }
          // Surrogates (never written for the engine's own texts) go to the full reader.
          if (code >= 0xD800 && code <= 0xDFFF) return false;
          if (code < 0x80) {
            out.push_back(static_cast<char>(code));
          } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
          } else {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
          }
          break;
        }
        default: return false;
      }
      run = at_;
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

void keepSheetIndexesForTransform(Workbook& request) {
  for (Sheet& sheet : request.sheets) {
    if (!sheet.readOnlyReason) continue;
    Sheet empty = defaultSheet();
    empty.id = sheet.id;
    empty.name = sheet.name;
    empty.hidden = sheet.hidden;
    sheet = std::move(empty);
  }
}

std::string encodeReferenceOperation(const ReferenceOperation& operation) {
  json probes = json::array();
  for (const ReferenceProbe& probe : operation.probes) {
    probes.push_back(json{{"key", probe.key},
                          {"formula", probe.formula},
                          {"sheet", probe.sheet},
                          {"row", probe.row},
                          {"column", probe.column},
                          {"new_row", probe.newRow},
                          {"new_column", probe.newColumn}});
    if (probe.relativeFixed) probes.back()["relative_fixed"] = true;
  }
  json then = json::array();
  for (const ReferenceStep& step : operation.then) {
    json positions = json::array();
    for (const StepPosition& position : step.positions)
      positions.push_back(json{{"key", position.key},
                               {"row", position.row},
                               {"column", position.column},
                               {"new_row", position.newRow},
                               {"new_column", position.newColumn}});
    then.push_back(json{{"action", step.action},
                        {"at", step.at},
                        {"count", step.count},
                        {"probes", std::move(positions)},
                        {"dropped", step.dropped}});
  }
  const json command{{"action", operation.action}, {"sheet", operation.sheet}, {"at", operation.at},
                     {"count", operation.count},   {"name", operation.name},   {"probes", std::move(probes)},
                     {"then", std::move(then)}};
  return command.dump(-1, ' ', false, json::error_handler_t::replace);
}

Outcome<ReferenceResult> decodeReferenceResult(const std::string& text) {
  if (std::optional<ReferenceResult> read = TransformReplyScanner(text).read()) return std::move(*read);
  // Read as a stream straight into the result: a reply names every rewritten formula of the
  // workbook, and building its whole tree first cost more than the rest of the reading.
  TransformReplyReader reader;
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true, false);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return FileError(kJSONFormatSentence);
  return reader.finish();
}

const TransformEngine& nativeTransformEngine() {
  static const TransformEngine engine{&tarnell_transform_bytes, &tarnell_calc_free};
  return engine;
}

Outcome<std::string> requestStructuralTransform(const std::vector<std::uint8_t>& request, const std::string& command,
                                                const TransformEngine& engine) {
  const std::uint8_t* bytes = request.empty() ? nullptr : request.data();
  char* reply = engine.transform(bytes, request.size(), command.c_str());
  std::optional<std::string> text = takeEngineText(reply, engine.release);
  if (!text) return FileError(kNoReferenceTransformResult);
  return std::move(*text);
}

}  // namespace tarnell
