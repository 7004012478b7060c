/*
 * Hashes cell styles field by field and keeps a bounded table of boxed styles, so that asking
 * again for an equal style gives back the box already made. The default style has one node of its
 * own and stays out of the table. Table lookups, insertions and evictions happen under one lock,
 * with the oldest insertion evicted first.
 */
#include "model/CellStyle.h"

#include <functional>

namespace tarnell {
namespace {

void mix(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

template <typename T>
void mixValue(std::size_t& seed, const T& value) {
  mix(seed, std::hash<T>{}(value));
}

void mixDouble(std::size_t& seed, double value) {
  mixValue(seed, value == 0.0 ? 0.0 : value);  // -0.0 hashes like 0.0
}

// Absent and present values mix in different tags, so an unset `italic` is told apart from one set
// to false. An absent field still changes the seed, which keeps later fields from taking its
// place.
template <typename T, typename F>
void mixOptional(std::size_t& seed, const std::optional<T>& value, F&& feed) {
  if (!value) {
    mix(seed, 0x51ed2701u);
    return;
  }
  mix(seed, 0x2545f491u);
  feed(seed, *value);
}

template <typename T>
void mixOptional(std::size_t& seed, const std::optional<T>& value) {
  mixOptional(seed, value, [](std::size_t& s, const T& v) { mixValue(s, v); });
}

void mixEdge(std::size_t& seed, const std::optional<BorderEdge>& edge) {
  mixOptional(seed, edge, [](std::size_t& s, const BorderEdge& e) {
    mixValue(s, e.style);
    mixValue(s, e.color);
  });
}

}  // namespace

bool CellStyle::isDefault() const {
  static const CellStyle kDefault;
  return *this == kDefault;
}

std::size_t hashBorders(const CellBorders& borders) noexcept {
  std::size_t seed = 0;
  mixEdge(seed, borders.left);
  mixEdge(seed, borders.right);
  mixEdge(seed, borders.top);
  mixEdge(seed, borders.bottom);
  return seed;
}

// Styles that compare equal must hash equal, so a field may be mixed in here only if equality
// looks at it too.
std::size_t CellStyleHash::operator()(const CellStyle& s) const noexcept {
  std::size_t seed = 0;
  mixValue(seed, s.bold);
  mixValue(seed, s.format);
  mixValue(seed, s.fill);
  mixValue(seed, s.foreground);
  mixOptional(seed, s.fontName);
  mixOptional(seed, s.fontSize, [](std::size_t& h, double v) { mixDouble(h, v); });
  mixOptional(seed, s.italic);
  mixOptional(seed, s.underline);
  mixOptional(seed, s.strike);
  mixOptional(seed, s.horizontal);
  mixOptional(seed, s.vertical);
  mixOptional(seed, s.wrapText);
  mixOptional(seed, s.textRotation);
  mixOptional(seed, s.indent);
  mixOptional(seed, s.shrinkToFit);
  mixOptional(seed, s.numberCode);
  mixOptional(seed, s.borders, [](std::size_t& h, const CellBorders& b) { mix(h, hashBorders(b)); });
  mixOptional(seed, s.sourceStyleID);
  mixOptional(seed, s.namedStyle);
  mixOptional(seed, s.locked);
  mixOptional(seed, s.hiddenFormula);
  return seed;
}

CellStyleBox::CellStyleBox() : node_(nullptr) {
  // One hold that is never let go keeps the default style for the whole process.
  static Node* const kDefault = new Node(CellStyle{});
  node_ = kDefault;
  hold();
}

CellStyleStore& CellStyleStore::shared() {
  static CellStyleStore* store = new CellStyleStore();  // lives for the whole process
  return *store;
}

const CellStyleBox& CellStyleStore::defaultBox() {
  static const CellStyleBox box;
  return box;
}

// A hit doesn't renew a style's place in the order. An evicted style that comes back gets a new
// node, so different nodes don't prove different styles.
CellStyleBox CellStyleStore::box(const CellStyle& style) {
  if (style.isDefault()) return defaultBox();
  std::lock_guard<std::mutex> guard(lock_);
  if (auto found = values_.find(style); found != values_.end()) return found->second;
  CellStyleBox made(new CellStyleBox::Node(style));
  values_.emplace(style, made);
  order_.push_back(style);
  while (values_.size() > kCapacity && head_ < order_.size()) {
    values_.erase(order_[head_]);
    ++head_;
  }
  // Entries before `head_` are already evicted and are dropped in bulk, not one by one. With
  // capacity N, the 2N-th insertion brings `head_` to N, and `order_` shrinks from 2N entries to
  // N.
  if (head_ >= kCapacity) {
    order_.erase(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  return CellStyleBox(std::move(made));
}

std::size_t CellStyleStore::entryCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return values_.size();
}

// Counts evicted entries not yet dropped as well, so it can exceed `entryCount`.
std::size_t CellStyleStore::orderLength() const {
  std::lock_guard<std::mutex> guard(lock_);
  return order_.size();
}

std::size_t CellStyleStore::head() const {
  std::lock_guard<std::mutex> guard(lock_);
  return head_;
}

bool CellStyleStore::holds(const CellStyle& style) const {
  std::lock_guard<std::mutex> guard(lock_);
  return values_.count(style) != 0;
}

CellStyleBox internStyle(const CellStyle& style) { return CellStyleStore::shared().box(style); }

}  // namespace tarnell
