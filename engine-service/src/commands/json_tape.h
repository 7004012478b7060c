#pragma once
// A JSON document read strictly and flattened in document order, so that typed readers can
// see every key of an object (a key given twice is visible, not silently replaced) and the
// exact kind of every number. Built with the SAX interface of nlohmann-json; no tree of
// allocated nodes, so a large command costs a fixed 16 bytes per value plus its texts.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnell::service::json {

// Arrays and objects may nest this deep; one more level refuses the document.
inline constexpr std::size_t kMaxDepth = 128;

class Tape {
 public:
  enum class Type : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Key, Object, Array };

  struct Entry {
    Type type = Type::Null;
    bool boolean = false;
    // String, Key: byte length of the text. Object, Array: index one past the container's
    // last entry.
    std::uint32_t extent = 0;
    // Integer, Unsigned, Float: the number's bits. String, Key: offset of the text.
    // Object: member count. Array: element count.
    std::uint64_t bits = 0;
  };

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // One JSON value with white space around it and nothing else; nesting up to kMaxDepth.
  // Anything else (syntax, invalid UTF-8, a number out of range, deeper nesting) is nullopt.
  static std::optional<Tape> parse(std::string_view text);

  std::size_t size() const { return entries_.size(); }
  const Entry& at(std::size_t index) const { return entries_[index]; }
  Type type(std::size_t index) const { return entries_[index].type; }

  // Index of the value after the one starting at `index` (skips a whole container).
  std::size_t next(std::size_t index) const {
    const Entry& e = entries_[index];
    return e.type == Type::Object || e.type == Type::Array ? e.extent : index + 1;
  }

  std::string_view text(std::size_t index) const {
    const Entry& e = entries_[index];
    return std::string_view(texts_).substr(static_cast<std::size_t>(e.bits), e.extent);
  }
  std::int64_t integer(std::size_t index) const { return std::bit_cast<std::int64_t>(entries_[index].bits); }
  std::uint64_t unsigned_integer(std::size_t index) const { return entries_[index].bits; }
  double number(std::size_t index) const { return std::bit_cast<double>(entries_[index].bits); }
  std::uint64_t count(std::size_t index) const { return entries_[index].bits; }

 private:
  friend class TapeBuilder;
  std::vector<Entry> entries_;
  std::string texts_;
};

}  // namespace tarnell::service::json
