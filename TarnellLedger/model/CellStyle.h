#pragma once
// A cell's formatting as one value, and the process-wide store that interns it into shared
// immutable boxes, so that equal styles share one box and comparing styles is usually an
// identity test.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnell {

struct BorderEdge {
  std::string style;             // line style as the package names it
  std::string color = "#000000"; // colour text

  friend bool operator==(const BorderEdge&, const BorderEdge&) = default;
};

struct CellBorders {
  std::optional<BorderEdge> left;
  std::optional<BorderEdge> right;
  std::optional<BorderEdge> top;
  std::optional<BorderEdge> bottom;

  friend bool operator==(const CellBorders&, const CellBorders&) = default;
};

struct CellStyle {
  bool bold = false;
  std::string format = "general";
  std::string fill = "none";
  std::string foreground = "default";
  std::optional<std::string> fontName;
  std::optional<double> fontSize;
  std::optional<bool> italic;
  std::optional<std::string> underline;
  std::optional<bool> strike;
  std::optional<std::string> horizontal;
  std::optional<std::string> vertical;
  std::optional<bool> wrapText;
  std::optional<std::int64_t> textRotation;
  std::optional<std::int64_t> indent;
  std::optional<bool> shrinkToFit;
  std::optional<std::string> numberCode;
  std::optional<CellBorders> borders;
  std::optional<std::int64_t> sourceStyleID;
  std::optional<std::string> namedStyle;
  std::optional<bool> locked;         // absent means locked
  std::optional<bool> hiddenFormula;

  // Field by field in declaration order; fontSize by floating-point equality (0.0 == -0.0).
  friend bool operator==(const CellStyle&, const CellStyle&) = default;

  bool isDefault() const;
};

// Consistent with equality: 0.0 and -0.0 hash alike, absent and present optionals differ.
struct CellStyleHash {
  std::size_t operator()(const CellStyle& style) const noexcept;
};
std::size_t hashBorders(const CellBorders& borders) noexcept;

// A shared, immutable holder of one style. Boxes compare by identity first, then by value,
// so equal styles that ended up in different boxes (one interned before an eviction, one
// after) still compare equal. Every stored cell holds one, so it is a single pointer to a
// block that counts its holders.
class CellStyleBox {
 public:
  // The shared box of the default style.
  CellStyleBox();
  CellStyleBox(const CellStyleBox& other) noexcept : node_(other.node_) { hold(); }
  CellStyleBox(CellStyleBox&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
  ~CellStyleBox() { letGo(); }
  CellStyleBox& operator=(const CellStyleBox& other) noexcept {
    if (node_ != other.node_) {
      other.hold();
      letGo();
      node_ = other.node_;
    }
    return *this;
  }
  CellStyleBox& operator=(CellStyleBox&& other) noexcept {
    if (this != &other) {
      letGo();
      node_ = other.node_;
      other.node_ = nullptr;
    }
    return *this;
  }

  const CellStyle& value() const { return node_->style; }
  const CellStyle& operator*() const { return node_->style; }
  const CellStyle* operator->() const { return &node_->style; }
  bool isSameBox(const CellStyleBox& other) const { return node_ == other.node_; }

  friend bool operator==(const CellStyleBox& a, const CellStyleBox& b) {
    return a.node_ == b.node_ || a.node_->style == b.node_->style;
  }

 private:
  friend class CellStyleStore;
  struct Node {
    explicit Node(const CellStyle& value) : style(value) {}
    std::atomic<std::size_t> holders{1};
    const CellStyle style;
  };
  // Takes over the one hold a new node starts with.
  explicit CellStyleBox(Node* node) noexcept : node_(node) {}
  void hold() const noexcept {
    if (node_ != nullptr) node_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  void letGo() noexcept {
    if (node_ != nullptr && node_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
  }
  Node* node_;
};

// The process-wide intern table: one box per distinct style among the 2,048 most recently
// entered distinct styles (first in, first out by entry time). Safe from any thread.
class CellStyleStore {
 public:
  static constexpr std::size_t kCapacity = 2048;

  static CellStyleStore& shared();
  static const CellStyleBox& defaultBox();

  CellStyleBox box(const CellStyle& style);

  // Introspection for tests and diagnostics.
  std::size_t entryCount() const;
  std::size_t orderLength() const;
  std::size_t head() const;
  bool holds(const CellStyle& style) const;

  // A private store (tests); the application uses `shared()`.
  CellStyleStore() = default;
  CellStyleStore(const CellStyleStore&) = delete;
  CellStyleStore& operator=(const CellStyleStore&) = delete;

 private:
  mutable std::mutex lock_;
  std::unordered_map<CellStyle, CellStyleBox, CellStyleHash> values_;
  std::vector<CellStyle> order_;
  std::size_t head_ = 0;
};

// Shorthand for `CellStyleStore::shared().box(style)`.
CellStyleBox internStyle(const CellStyle& style);

}  // namespace tarnell
