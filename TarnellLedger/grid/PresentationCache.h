#pragma once
// Built cell presentations, kept while the workbook content and the shown sheet stay the same:
// first in, first out, at most 4,096 entries and 4,000,000 bytes. A hit does not move its key.
// `P` is the presentation type; it carries its cost in `bytes`.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/Address.h"

namespace tarnell {

// A cell at the size it is painted: a changed row or column size makes a new key.
struct PresentationKey {
  Address address;
  double width = 0;
  double height = 0;
  friend bool operator==(const PresentationKey& a, const PresentationKey& b) {
    return a.address == b.address && a.width == b.width && a.height == b.height;
  }
};

struct PresentationKeyHash {
  std::size_t operator()(const PresentationKey& key) const noexcept {
    std::size_t h = AddressHash{}(key.address);
    // 0 and -0 hash alike, as they compare equal.
    const auto mix = [&h](double v) { h ^= std::hash<double>{}(v == 0 ? 0.0 : v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(key.width);
    mix(key.height);
    return h;
  }
};

template <typename P>
class GridPresentationCache {
 public:
  static constexpr std::size_t kEntryLimit = 4096;
  static constexpr std::int64_t kDefaultByteLimit = 4'000'000;

  explicit GridPresentationCache(std::int64_t byteLimit = kDefaultByteLimit) : byteLimit_(byteLimit) {}

  // Before a paint asks for presentations: another workbook content or sheet empties the cache.
  // The entries of the content before, on the same sheet, stay as candidates
  // (`findPrevious`): a caller that finds its cell's inputs unchanged takes one instead of
  // building it again, so a typed cell lays out only the cells whose look it changed.
  void beginPass(std::uint64_t revision, std::string_view sheet) {
    if (revision == revision_ && sheet == sheet_) return;
    const bool sameSheet = sheet == sheet_;
    std::unordered_map<PresentationKey, P, PresentationKeyHash> previous = std::move(values_);
    clear();
    if (sameSheet) previous_ = std::move(previous);
    revision_ = revision;
    sheet_ = std::string(sheet);
  }

  // Empties the cache, and its candidates, keeping the revision and sheet it was filled for.
  void clear() {
    values_.clear();
    previous_.clear();
    order_.clear();
    head_ = 0;
    bytes_ = 0;
  }

  // The entry of the content before this pass's, to be taken only when what it was built from
  // is what the key's cell shows now.
  const P* findPrevious(const PresentationKey& key) const {
    const auto found = previous_.find(key);
    return found == previous_.end() ? nullptr : &found->second;
  }

  const P* find(const PresentationKey& key) const {
    const auto found = values_.find(key);
    return found == values_.end() ? nullptr : &found->second;
  }

  // Stores a presentation, evicting the oldest entries first. One costing more than the byte
  // limit is not stored (false).
  bool insert(const PresentationKey& key, P presentation) {
    const std::int64_t cost = presentation.bytes;
    if (cost > byteLimit_) return false;
    if (const auto old = values_.find(key); old != values_.end()) {
      bytes_ -= old->second.bytes;
      values_.erase(old);
    }
    while (bytes_ + cost > byteLimit_ || values_.size() >= kEntryLimit) {
      if (head_ >= order_.size()) break;
      const auto found = values_.find(order_[head_]);
      if (found != values_.end()) {
        bytes_ -= found->second.bytes;
        values_.erase(found);
      }
      ++head_;
    }
    if (head_ > kEntryLimit) {
      order_.erase(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    values_.emplace(key, std::move(presentation));
    order_.push_back(key);
    bytes_ += cost;
    return true;
  }

  std::size_t size() const { return values_.size(); }
  std::int64_t bytes() const { return bytes_; }
  std::size_t head() const { return head_; }
  std::size_t orderLength() const { return order_.size(); }
  std::uint64_t revision() const { return revision_; }
  const std::string& sheet() const { return sheet_; }

 private:
  std::unordered_map<PresentationKey, P, PresentationKeyHash> values_;
  std::unordered_map<PresentationKey, P, PresentationKeyHash> previous_;
  std::vector<PresentationKey> order_;
  std::size_t head_ = 0;
  std::int64_t bytes_ = 0;
  std::uint64_t revision_ = std::numeric_limits<std::uint64_t>::max();
  std::string sheet_;
  std::int64_t byteLimit_;
};

}  // namespace tarnell
