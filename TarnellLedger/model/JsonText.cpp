// Strict JSON reading and locale-free JSON writing for the model's JSON form.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/NestingLimits.h"
#include "common/number_text.h"
#include "model/UnicodeText.h"
#include "model/WorkbookJSON.h"

namespace tarnell {
namespace {

using json = nlohmann::json;

// Compared with the number of open containers before another is opened, so exactly this many may
// be nested.
constexpr std::size_t kMaxDepth = kMaxJsonNesting;

// Builds the JSON value while refusing duplicate keys, excessive nesting and numbers the
// shared number reader does not accept. Floating-point numbers are read from their text.
class StrictBuilder {
 public:
  explicit StrictBuilder(json& root, std::size_t maxSheetCells = SIZE_MAX) : root_(root), maxSheetCells_(maxSheetCells) {}

  // Whether the text held more cells in its sheets than it may: the parse stopped there.
  bool tooManyCells() const { return sheetCells_ > maxSheetCells_; }

  // Each handler returns false to stop the parser. For the scalar handlers that happens when put
  // has no place for the value.
  bool null() { return put(nullptr) != nullptr; }
  bool boolean(bool v) { return put(v) != nullptr; }
  bool number_integer(json::number_integer_t v) { return put(v) != nullptr; }
  bool number_unsigned(json::number_unsigned_t v) { return put(v) != nullptr; }
  // The library's own double is ignored and the literal's text is read again. Integers too large
  // for 64 bits arrive here too, since the parser falls back to floating point for them.
  bool number_float(json::number_float_t, const json::string_t& text) {
    const std::optional<double> value = number_text::parse_decimal(text);
    if (!value) return false;
    return put(*value) != nullptr;
  }
  bool string(json::string_t& s) { return put(std::move(s)) != nullptr; }
  // JSON text never produces binary values; the parser's handler interface requires the function
  // all the same.
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    if (stack_.size() >= kMaxDepth) return false;
    // Must be taken before the new container goes on the stack, because containerKey looks at the
    // one that encloses it.
    const KeyTag under = containerKey();
    json* made = put(json::object());
    if (!made) return false;
    stack_.push_back(made);
    keys_.push_back(under);
    return true;
  }
  bool key(json::string_t& k) {
    json& object = *stack_.back();
    if (object.contains(k)) return false;
    // A key of {"sheets": [{"cells": {key: ...}}]} is one stored cell: counted as it is read,
    // so that a text with too many stops here instead of being built whole first.
    if (stack_.size() == 4 && keys_[3] == KeyTag::cells && keys_[1] == KeyTag::sheets && ++sheetCells_ > maxSheetCells_)
      return false;
    pendingKey_ = k == "sheets" ? KeyTag::sheets : k == "cells" ? KeyTag::cells : KeyTag::other;
    // Creates the entry as null and remembers its address for put, which fills it when the value
    // arrives.
    pending_ = &object[k];
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (stack_.size() >= kMaxDepth) return false;
    const KeyTag under = containerKey();
    json* made = put(json::array());
    if (!made) return false;
    stack_.push_back(made);
    keys_.push_back(under);
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // The keys that matter to the count, and the one a container opened now is read under
  // (none at the root or in an array).
  enum class KeyTag : std::uint8_t { other, sheets, cells };
  KeyTag containerKey() const {
    if (stack_.empty() || stack_.back()->is_array()) return KeyTag::other;
    return pendingKey_;
  }

  // Stores a value where the parse stands and returns its final address, which the start handlers
  // push on the stack. Null is returned only for a second value at the root.
  json* put(json value) {
    if (stack_.empty()) {
      if (done_) return nullptr;
      done_ = true;
      root_ = std::move(value);
      return &root_;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    *pending_ = std::move(value);
    return pending_;
  }

  json& root_;
  // Pointers into the tree being built. They stay valid because only the innermost open container
  // grows: an array may move its elements on push_back, but not while one of them is still open.
  std::vector<json*> stack_;
  json* pending_ = nullptr;
  // The key each open container was read under.
  std::vector<KeyTag> keys_;
  // Set by key() and read when a container opens directly under that key. Nested objects overwrite
  // it, but the outer object sets it again at its own next key.
  KeyTag pendingKey_ = KeyTag::other;
  std::size_t maxSheetCells_;
  std::size_t sheetCells_ = 0;
  bool done_ = false;
};

void writeString(std::string& out, const std::string& text) {
  static const char* kHex = "0123456789abcdef";
  out.push_back('"');
  for (char32_t c : unicode::codePoints(text)) {  // ill-formed UTF-8 becomes U+FFFD
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\b': out += "\\b"; break;
      case U'\f': out += "\\f"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          unicode::appendUtf8(out, c);
        }
    }
  }
  out.push_back('"');
}

// Appends the value without blanks, recursing into arrays and objects. On false, out holds an
// unfinished piece of text that the caller must drop, as writeJSON does.
bool writeValue(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::null: out += "null"; return true;
    case json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return true;
    case json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return true;
    case json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return true;
    case json::value_t::number_float: {
      const double d = value.get<double>();
      if (!std::isfinite(d)) return false;
      out += number_text::shortest(d);
      return true;
    }
    case json::value_t::string: writeString(out, value.get_ref<const std::string&>()); return true;
    case json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const json& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (!writeValue(out, element)) return false;
      }
      out.push_back(']');
      return true;
    }
    case json::value_t::object: {
      out.push_back('{');
      bool first = true;
      // nlohmann's default object type keeps its keys sorted, so equal values give the same text
      // whatever order their keys were added in.
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        writeString(out, it.key());
        out.push_back(':');
        if (!writeValue(out, it.value())) return false;
      }
      out.push_back('}');
      return true;
    }
    default: return false;  // binary and discarded values have no JSON text
  }
}

}  // namespace

Outcome<nlohmann::json> parseStrictJSON(std::string_view text) {
  // No count can exceed SIZE_MAX, so the cell limit never applies here and the error passed for it
  // is not returned.
  return parseStrictWorkbookJSON(text, SIZE_MAX, FileError(kJSONFormatSentence));
}

Outcome<nlohmann::json> parseStrictWorkbookJSON(std::string_view text, std::size_t maxSheetCells,
                                                const FileError& tooManyCells) {
  json root;
  StrictBuilder builder(root, maxSheetCells);
  bool ok = false;
  try {
    // The last two arguments make the parser refuse text after the root value and refuse comments.
    ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false);
  } catch (const std::exception&) {
    ok = false;
  }
  // Must be asked before ok: stopping at the cell limit also makes the parse fail, and would
  // otherwise be reported as a format error.
  if (builder.tooManyCells()) return tooManyCells;
  if (!ok) return FileError(kJSONFormatSentence);
  return root;
}

Outcome<std::string> writeJSON(const nlohmann::json& value) {
  std::string out;
  if (!writeValue(out, value)) return FileError(kJSONNonFiniteSentence);
  return out;
}

std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each started group of three bytes: 5 bytes give 7 / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The byte goes to the top of the 24-bit group, so the missing bits read as zero. For 0x4D the
    // two digits are 19 and 16, which gives "TQ==".
    const std::uint32_t n = bytes[i] << 16;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

// The inverse of base64Encode. Line breaks, blanks and unpadded text are refused, and empty text
// gives an empty vector.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int values[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<std::size_t>(k)];
      // Padding is taken only as the third or fourth character of the last group. Anywhere else
      // "=" reaches digit(), which returns -1, and the text is refused.
      if (c == '=' && last && k >= 2) {
        ++padding;
        values[k] = 0;
        continue;
      }
      if (padding > 0) return std::nullopt;  // data after padding
      values[k] = digit(c);
      if (values[k] < 0) return std::nullopt;
    }
    const std::uint32_t n = (static_cast<std::uint32_t>(values[0]) << 18) | (static_cast<std::uint32_t>(values[1]) << 12) |
                            (static_cast<std::uint32_t>(values[2]) << 6) | static_cast<std::uint32_t>(values[3]);
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    // Each padding character takes one byte off the group: "TQ==" has a padding of 2 and yields
    // the single byte 0x4D.
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

}  // namespace tarnell
