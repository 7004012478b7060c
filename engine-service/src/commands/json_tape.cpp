#include "commands/json_tape.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace tarnell::service::json {

// SAX consumer for nlohmann::json::sax_parse. Returning false from any event ends the parse.
class TapeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  explicit TapeBuilder(Tape& tape) : tape_(tape) {}

  bool null() { return scalar(Tape::Type::Null, 0); }
  bool boolean(bool value) {
    if (!scalar(Tape::Type::Boolean, 0)) return false;
    tape_.entries_.back().boolean = value;
    return true;
  }
  bool number_integer(number_integer_t value) {
    return scalar(Tape::Type::Integer, std::bit_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
  }
  bool number_unsigned(number_unsigned_t value) {
    return scalar(Tape::Type::Unsigned, static_cast<std::uint64_t>(value));
  }
  bool number_float(number_float_t value, const string_t&) {
    if (!std::isfinite(value)) return false;
    return scalar(Tape::Type::Float, std::bit_cast<std::uint64_t>(static_cast<double>(value)));
  }
  bool string(string_t& value) { return text(Tape::Type::String, value); }
  bool binary(binary_t&) { return false; }  // not produced by the JSON reader

  bool key(string_t& value) {
    if (open_.empty()) return false;
    ++tape_.entries_[open_.back()].bits;
    return text(Tape::Type::Key, value);
  }

  bool start_object(std::size_t) { return open(Tape::Type::Object); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Tape::Type::Array); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool room() const { return tape_.entries_.size() < std::numeric_limits<std::uint32_t>::max(); }

  // A value inside an array counts as one more element; inside an object it was counted by
  // its key.
  void counted() {
    if (!open_.empty()) {
      Tape::Entry& parent = tape_.entries_[open_.back()];
      if (parent.type == Tape::Type::Array) ++parent.bits;
    }
  }

  bool scalar(Tape::Type type, std::uint64_t bits) {
    if (!room()) return false;
    counted();
    tape_.entries_.push_back(Tape::Entry{type, false, 0, bits});
    return true;
  }

  bool text(Tape::Type type, const string_t& value) {
    if (!room() || value.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    if (type == Tape::Type::String) counted();
    tape_.entries_.push_back(
        Tape::Entry{type, false, static_cast<std::uint32_t>(value.size()), tape_.texts_.size()});
    tape_.texts_.append(value);
    return true;
  }

  bool open(Tape::Type type) {
    if (open_.size() >= kMaxDepth || !room()) return false;
    counted();
    open_.push_back(tape_.entries_.size());
    tape_.entries_.push_back(Tape::Entry{type, false, 0, 0});
    return true;
  }

  bool close() {
    if (open_.empty()) return false;
    tape_.entries_[open_.back()].extent = static_cast<std::uint32_t>(tape_.entries_.size());
    open_.pop_back();
    return true;
  }

  Tape& tape_;
  std::vector<std::size_t> open_;
};

std::optional<Tape> Tape::parse(std::string_view text) {
  Tape tape;
  // The texts are never longer than the whole, and every entry but the first follows a '[',
  // '{', ',' or ':' (counted in the texts too, so this bounds them): a long list is read without
  // growing either again and again, and a list of long texts (an edit of every formula of a
  // sheet) without reserving three times the entries it holds.
  std::size_t entries = 1;
  for (const char c : text) entries += static_cast<std::size_t>(c == ',') + (c == '[') + (c == '{') + (c == ':');
  tape.texts_.reserve(text.size());
  tape.entries_.reserve(entries);
  TapeBuilder builder(tape);
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok || tape.entries_.empty()) return std::nullopt;
  return tape;
}

}  // namespace tarnell::service::json
