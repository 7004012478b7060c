/*
 * Keeps a cell's rich-text runs in step with its text and its style. When the text is edited,
 * remapTextRuns matches old characters to new ones and carries each kept character's style across.
 * When the cell's style changes, cellWithDisplayStyle and followCellStyleInRun pass selected
 * attributes on to the runs. When part of a text is restyled, the apply functions go through
 * applyStyleChangeToTextRuns, which rebuilds the runs character by character. Positions from
 * callers are UTF-16 units, while the work is done in grapheme clusters, so a character is not
 * split between styles.
 */
#include "formatting/TextRuns.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "model/UnicodeText.h"

namespace tarnell {

namespace {

// The grapheme clusters of a text as views into it.
std::vector<std::string_view> runTextCharacters(std::string_view text) {
  // Neighbouring boundaries delimit one character, so fewer than two boundaries give an empty
  // list. The size check before reserve keeps the unsigned subtraction from wrapping. The views
  // point into the text, which must outlive them.
  const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(text);
  std::vector<std::string_view> characters;
  if (bounds.size() > 1) characters.reserve(bounds.size() - 1);
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) characters.push_back(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
  return characters;
}

// Characters as numbers, equal numbers for canonically equivalent characters.
class RunCharacterIds {
 public:
  int idOf(std::string_view character) {
    // A single ASCII byte is already in normal form, so it skips the normalisation. Other
    // characters are keyed by their NFC form: a precomposed "é" and an "e" followed by a combining
    // acute get the same number.
    const bool ascii = character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80;
    std::string key = ascii ? std::string(character) : unicode::nfc(character);
    // The size is read before the insertion, so new characters are numbered 0, 1, 2 and so on; a
    // known character keeps its first number.
    const auto [found, added] = ids_.try_emplace(std::move(key), static_cast<int>(ids_.size()));
    return found->second;
  }

 private:
  std::unordered_map<std::string, int> ids_;
};

// Marks the characters of a and b that a minimal edit script keeps: the middle-snake search of
// the O(ND) difference algorithm, splitting the problem in two at each snake, so memory stays
// linear in the length of the texts. Ranges go on a work list; the marks do not depend on
// the order in which the pieces are solved.
class RunEditScript {
 public:
  // Both sequences are held by reference and must outlive this object. Until solve has run, the
  // marks are all 0, meaning nothing is kept.
  RunEditScript(const std::vector<int>& a, const std::vector<int>& b)
      : a_(a), b_(b), keptA_(a.size(), 0), keptB_(b.size(), 0) {}

  void solve() {
    // A character found in one text only can never be kept: leave it out of the search, which
    // makes two texts with nothing in common linear to compare.
    std::unordered_map<int, std::uint8_t> seen;
    // Bit 1 stands for a, bit 2 for b, so 3 means the character occurs in both. For a = 0 1 2 and
    // b = 0 3 2, characters 1 and 3 drop out, the search compares 0 2 with 0 2, and the marks of a
    // come back as 1 0 1.
    for (int c : a_) seen[c] |= 1;
    for (int c : b_) seen[c] |= 2;
    std::vector<std::size_t> mapA;
    std::vector<std::size_t> mapB;
    for (std::size_t i = 0; i < a_.size(); ++i) {
      if (seen[a_[i]] == 3) mapA.push_back(i);
    }
    for (std::size_t j = 0; j < b_.size(); ++j) {
      if (seen[b_[j]] == 3) mapB.push_back(j);
    }
    std::vector<int> fa(mapA.size());
    std::vector<int> fb(mapB.size());
    for (std::size_t i = 0; i < mapA.size(); ++i) fa[i] = a_[mapA[i]];
    for (std::size_t j = 0; j < mapB.size(); ++j) fb[j] = b_[mapB[j]];
    std::vector<char> keepA(fa.size(), 0);
    std::vector<char> keepB(fb.size(), 0);
    solveFiltered(fa, fb, keepA, keepB);
    // The search worked on filtered positions; the maps turn them back into positions of the full
    // texts. Characters left out keep their 0.
    for (std::size_t i = 0; i < fa.size(); ++i) keptA_[mapA[i]] = keepA[i];
    for (std::size_t j = 0; j < fb.size(); ++j) keptB_[mapB[j]] = keepB[j];
  }

  const std::vector<char>& keptA() const { return keptA_; }
  const std::vector<char>& keptB() const { return keptB_; }

 private:
  // Half-open ranges into the two filtered sequences: aLo is included, aHi is not.
  struct Piece {
    std::int64_t aLo, aHi, bLo, bHi;
  };

  static void solveFiltered(const std::vector<int>& a, const std::vector<int>& b, std::vector<char>& keepA,
                            std::vector<char>& keepB) {
    std::vector<Piece> work{{0, static_cast<std::int64_t>(a.size()), 0, static_cast<std::int64_t>(b.size())}};
    std::vector<std::int64_t> v1;
    std::vector<std::int64_t> v2;
    while (!work.empty()) {
      Piece p = work.back();
      work.pop_back();
      // Equal characters at the two ends can be kept without a search. Trimming them first also
      // means the search starts on ranges whose first and last characters differ.
      while (p.aLo < p.aHi && p.bLo < p.bHi && a[p.aLo] == b[p.bLo]) {
        keepA[p.aLo++] = 1;
        keepB[p.bLo++] = 1;
      }
      while (p.aLo < p.aHi && p.bLo < p.bHi && a[p.aHi - 1] == b[p.bHi - 1]) {
        keepA[--p.aHi] = 1;
        keepB[--p.bHi] = 1;
      }
      // With one side used up, whatever is left on the other side was removed or inserted, so its
      // marks stay 0.
      if (p.aLo == p.aHi || p.bLo == p.bHi) continue;
      const std::optional<std::pair<std::int64_t, std::int64_t>> split = middle(a, b, p, v1, v2);
      if (!split) continue;  // nothing in common
      // The two pieces meet at the split point without overlapping. For x against y x z the split
      // is (1, 2): the first piece compares x with y x and keeps x as a common end, the second has
      // only z and is dropped.
      work.push_back(Piece{p.aLo, p.aLo + split->first, p.bLo, p.bLo + split->second});
      work.push_back(Piece{p.aLo + split->first, p.aHi, p.bLo + split->second, p.bHi});
    }
  }

  // Where the forward and backward searches meet, relative to the piece's start; none when
  // the two ranges share no character.
  static std::optional<std::pair<std::int64_t, std::int64_t>> middle(const std::vector<int>& a,
                                                                      const std::vector<int>& b, const Piece& p,
                                                                      std::vector<std::int64_t>& v1,
                                                                      std::vector<std::int64_t>& v2) {
    const std::int64_t n = p.aHi - p.aLo;
    const std::int64_t m = p.bHi - p.bLo;
    const int* ta = a.data() + p.aLo;
    const int* tb = b.data() + p.bLo;
    // Each search needs to cover only half of the longest possible script, which removes all n
    // characters and inserts all m, rounded up.
    const std::int64_t maxD = (n + m + 1) / 2;
    const std::int64_t offset = maxD;
    const std::int64_t length = 2 * maxD + 2;
    // Slot offset + k holds the furthest x reached on diagonal k = x - y, and -1 means not reached
    // yet. v1 counts from the start of the ranges, v2 from their ends.
    v1.assign(static_cast<std::size_t>(length), -1);
    v2.assign(static_cast<std::size_t>(length), -1);
    // This seed lets round 0 use the ordinary step rule: diagonal 0 reads its upper neighbour and
    // starts at x = 0.
    v1[static_cast<std::size_t>(offset + 1)] = 0;
    v2[static_cast<std::size_t>(offset + 1)] = 0;
    const std::int64_t delta = n - m;
    // The parity of delta decides which search can notice the meeting: the forward one when it is
    // odd, the backward one when it is even. Lengths 1 and 3 give delta -2, so the backward search
    // checks.
    const bool front = delta % 2 != 0;
    std::int64_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    const auto at = [](std::vector<std::int64_t>& v, std::int64_t i) -> std::int64_t& {
      return v[static_cast<std::size_t>(i)];
    };
    for (std::int64_t d = 0; d < maxD; ++d) {
      // Round d visits every second diagonal from -d to d, less those that have run off an edge
      // and been cut by k1start and k1end.
      for (std::int64_t k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
        const std::int64_t k1Offset = offset + k1;
        // Reach this diagonal from the neighbour that got further: from k + 1 by inserting a
        // character of b, which leaves x as it is, or from k - 1 by removing one of a, which adds
        // 1 to x. On the outermost diagonals only one neighbour is available. The loop below then
        // follows equal characters at no cost.
        std::int64_t x1 = (k1 == -d || (k1 != d && at(v1, k1Offset - 1) < at(v1, k1Offset + 1)))
                              ? at(v1, k1Offset + 1)
                              : at(v1, k1Offset - 1) + 1;
        std::int64_t y1 = x1 - k1;
        while (x1 < n && y1 < m && ta[x1] == tb[y1]) {
          ++x1;
          ++y1;
        }
        at(v1, k1Offset) = x1;
        // Past the right or bottom edge a diagonal can yield nothing more, so later rounds start
        // or stop two diagonals further in.
        if (x1 > n) {
          k1end += 2;
        } else if (y1 > m) {
          k1start += 2;
        } else if (front) {
          // The same diagonal as the backward search numbers it. The searches have met once x1 is
          // at or beyond the backward point, whose x measured from the start is n minus the stored
          // value.
          const std::int64_t k2Offset = offset + delta - k1;
          if (k2Offset >= 0 && k2Offset < length && at(v2, k2Offset) != -1) {
            if (x1 >= n - at(v2, k2Offset)) return std::make_pair(x1, y1);
          }
        }
      }
      for (std::int64_t k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
        const std::int64_t k2Offset = offset + k2;
        std::int64_t x2 = (k2 == -d || (k2 != d && at(v2, k2Offset - 1) < at(v2, k2Offset + 1)))
                              ? at(v2, k2Offset + 1)
                              : at(v2, k2Offset - 1) + 1;
        std::int64_t y2 = x2 - k2;
        // The mirror image of the forward step: x2 and y2 count characters taken from the ends, so
        // equality is tested backwards.
        while (x2 < n && y2 < m && ta[n - x2 - 1] == tb[m - y2 - 1]) {
          ++x2;
          ++y2;
        }
        at(v2, k2Offset) = x2;
        if (x2 > n) {
          k2end += 2;
        } else if (y2 > m) {
          k2start += 2;
        } else if (!front) {
          const std::int64_t k1Offset = offset + delta - k2;
          if (k1Offset >= 0 && k1Offset < length && at(v1, k1Offset) != -1) {
            const std::int64_t x1 = at(v1, k1Offset);
            // Recovers y from x - k. The split returned is the forward search's point, as in the
            // other branch, so the caller can add it straight to the piece's start.
            const std::int64_t y1 = offset + x1 - k1Offset;
            if (x1 >= n - x2) return std::make_pair(x1, y1);
          }
        }
      }
    }
    return std::nullopt;
  }

  const std::vector<int>& a_;
  const std::vector<int>& b_;
  std::vector<char> keptA_;
  std::vector<char> keptB_;
};

std::size_t utf16UnitsOfCharacter(std::string_view character) {
  std::size_t units = 0;
  for (char c : character) {
    // Counts UTF-8 lead bytes and skips continuation bytes. A lead byte of 0xF0 or above begins a
    // four-byte character, which takes a surrogate pair: "é" gives 1 unit, an emoji such as
    // U+1F600 gives 2.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

void appendRunCharacter(std::vector<RichRun>& result, std::string_view character, const CellStyleBox& box) {
  // Extending the last run while the style stays equal keeps neighbouring runs from sharing a
  // style.
  if (result.empty() || !(result.back().styleBox == box)) {
    result.push_back(RichRun{std::string(character), box});
  } else {
    result.back().text.append(character);
  }
}

}  // namespace

std::size_t utf16UnitCount(std::string_view text) { return utf16UnitsOfCharacter(text); }

// Gives each new character the style of the old character it was matched with; an inserted one
// continues the style to its left. With "ab" bold and "c" plain, the new text "abxc" gets slots 0
// 0 -1 1, so the result is "abx" bold and "c" plain. An empty text has no runs.
std::optional<std::vector<RichRun>> remapTextRuns(const std::vector<RichRun>& runs, std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string oldText;
  for (const RichRun& run : runs) oldText += run.text;
  const std::vector<std::string_view> oldCharacters = runTextCharacters(oldText);
  const std::vector<std::string_view> newCharacters = runTextCharacters(text);

  // One slot per character of each run's own text, holding the run's style; empty = -1.
  std::vector<std::int64_t> slots;  // index into runs, or -1
  for (std::size_t r = 0; r < runs.size(); ++r) {
    // Counted run by run, so there can be more slots than characters in the joined text: a run
    // that begins with a combining mark has its own slot for it, though the mark joins the
    // previous character once the texts are put together.
    const std::size_t count = unicode::characterCount(runs[r].text);
    slots.insert(slots.end(), count, static_cast<std::int64_t>(r));
  }

  // One numbering serves both texts; separate ones would make the numbers incomparable.
  RunCharacterIds ids;
  std::vector<int> a;
  std::vector<int> b;
  a.reserve(oldCharacters.size());
  b.reserve(newCharacters.size());
  for (std::string_view c : oldCharacters) a.push_back(ids.idOf(c));
  for (std::string_view c : newCharacters) b.push_back(ids.idOf(c));

  std::vector<std::int64_t> newSlots;
  newSlots.reserve(b.size());
  if (a.size() + b.size() <= kRunEditScriptLimit) {
    RunEditScript script(a, b);
    script.solve();
    // Remove the slots of removed characters, then insert empty slots where characters were
    // inserted (offsets beyond the slots append).
    std::vector<std::int64_t> kept;
    kept.reserve(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
      // Slots beyond the old character count have no mark to consult and are kept.
      if (i >= a.size() || script.keptA()[i]) kept.push_back(slots[i]);
    }
    std::size_t next = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      if (script.keptB()[j]) {
        // Fill with kept slots up to this kept character.
        if (next < kept.size()) newSlots.push_back(kept[next++]);
        else newSlots.push_back(-1);
      } else {
        newSlots.push_back(-1);
      }
    }
    while (next < kept.size()) newSlots.push_back(kept[next++]);
  } else {
    // Over the limit the edit script is skipped and only the common beginning and end keep their
    // slots; everything between becomes empty. This takes linear time.
    const std::size_t shorter = std::min(a.size(), b.size());
    std::size_t p = 0;
    while (p < shorter && a[p] == b[p]) ++p;
    // The end may not reach into the beginning already matched. From "aa" to "aaa", p is 2 and s
    // is 0, leaving one empty slot; without the bound the count of empty slots below would wrap.
    std::size_t s = 0;
    while (s < shorter - p && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
    // Slots are counted separately from characters, so both lengths are capped to keep the
    // iterators in range.
    const std::size_t head = std::min(p, slots.size());
    const std::size_t tail = std::min(s, slots.size());
    newSlots.insert(newSlots.end(), slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(head));
    newSlots.insert(newSlots.end(), b.size() - p - s, -1);
    newSlots.insert(newSlots.end(), slots.end() - static_cast<std::ptrdiff_t>(tail), slots.end());
  }

  // Sets the style for characters inserted before any kept one: that of the first filled slot, so
  // text typed in front takes the style that follows it. If nothing was kept, the whole text takes
  // the first run's style, or the default when there were no runs.
  CellStyleBox current = runs.empty() ? CellStyleStore::defaultBox() : runs.front().styleBox;
  for (std::int64_t slot : newSlots) {
    if (slot >= 0) {
      current = runs[static_cast<std::size_t>(slot)].styleBox;
      break;
    }
  }
  current = internStyle(current.value());
  std::vector<RichRun> result;
  for (std::size_t i = 0; i < newCharacters.size(); ++i) {
    const std::int64_t slot = i < newSlots.size() ? newSlots[i] : -1;
    // An empty slot leaves the current style alone, which is how inserted characters inherit from
    // the left.
    if (slot >= 0 && !runs[static_cast<std::size_t>(slot)].styleBox.isSameBox(current)) {
      current = internStyle(runs[static_cast<std::size_t>(slot)].styleBox.value());
    }
    appendRunCharacter(result, newCharacters[i], current);
  }
  if (result.empty()) return std::nullopt;
  return result;
}

// These key texts are the ones cellWithDisplayStyle tests for, so an attribute added here needs a
// branch there. An absent value and an explicit false count as different.
std::set<std::string> changedRunStyleKeys(const CellStyle& a, const CellStyle& b) {
  std::set<std::string> keys;
  if (a.bold != b.bold) keys.insert("bold");
  if (a.italic != b.italic) keys.insert("italic");
  if (a.foreground != b.foreground) keys.insert("foreground");
  if (a.underline != b.underline) keys.insert("underline");
  if (a.strike != b.strike) keys.insert("strike");
  if (a.fontName != b.fontName) keys.insert("fontName");
  if (a.fontSize != b.fontSize) keys.insert("fontSize");
  return keys;
}

Cell cellWithDisplayStyle(const Cell& cell, const CellStyle& style, const std::set<std::string>& forcedKeys) {
  Cell shown = cell;
  shown.styleBox = internStyle(style);
  // A cell without runs needs only its own new style.
  if (!shown.richRuns() || shown.richRuns()->empty()) return shown;
  std::set<std::string> keys = forcedKeys;
  // Compares with the original cell, since the copy already carries the new style. Only changed or
  // forced attributes reach the runs: if just the colour changed, a run's own bold survives.
  keys.merge(changedRunStyleKeys(cell.style(), style));
  for (RichRun& run : *shown.editRichRuns()) {
    CellStyle runStyle = run.styleBox.value();
    if (keys.contains("bold")) runStyle.bold = style.bold;
    if (keys.contains("italic")) runStyle.italic = style.italic;
    if (keys.contains("foreground")) runStyle.foreground = style.foreground;
    if (keys.contains("underline")) runStyle.underline = style.underline;
    if (keys.contains("strike")) runStyle.strike = style.strike;
    if (keys.contains("fontName")) runStyle.fontName = style.fontName;
    if (keys.contains("fontSize")) runStyle.fontSize = style.fontSize;
    run.styleBox = internStyle(runStyle);
  }
  return shown;
}

CellStyle styleAtSelectedText(std::size_t location, const std::optional<std::vector<RichRun>>& runs,
                              const CellStyle& base) {
  if (!runs || runs->empty()) return base;
  std::size_t end = 0;
  for (const RichRun& run : *runs) {
    end += utf16UnitCount(run.text);
    // On a border between runs the later one wins: with runs "ab" and "cd", location 2 gives the
    // style of "cd". A location at or past the end takes the last run's style.
    if (end > location) return run.styleBox.value();
  }
  return runs->back().styleBox.value();
}

RichRun followCellStyleInRun(const RichRun& run, bool force, const CellStyle& oldStyle, const CellStyle& newStyle,
                             std::string_view actionName) {
  CellStyle style = run.styleBox.value();
  const auto follow = [&](auto member, std::string_view name) {
    // Naming the action matters when the cell's own value does not change: choosing Bold on a cell
    // already bold must still reach a run that is not. The names below must match the undo names
    // exactly.
    if (force || oldStyle.*member != newStyle.*member || actionName == name) style.*member = newStyle.*member;
  };
  follow(&CellStyle::fontName, "Font Family");
  follow(&CellStyle::fontSize, "Font Size");
  follow(&CellStyle::bold, "Bold");
  follow(&CellStyle::italic, "Italic");
  follow(&CellStyle::underline, "Underline");
  follow(&CellStyle::foreground, "Text Color");
  if (style == run.styleBox.value()) return run;
  return RichRun{run.text, internStyle(style)};
}

std::vector<RichRun> applyStyleChangeToTextRuns(std::string_view text, const std::optional<std::vector<RichRun>>& runs,
                                                const CellStyle& base, std::size_t location, std::size_t length,
                                                const RunStyleChange& change) {
  std::vector<RichRun> starting;
  bool matching = false;
  if (runs) {
    std::string joined;
    for (const RichRun& run : *runs) joined += run.text;
    // Runs are trusted only if their joined text equals the given text byte for byte; otherwise
    // the text starts as a single run in the base style.
    matching = joined == text;
  }
  if (matching) {
    starting = *runs;
  } else {
    starting.push_back(RichRun{std::string(text), internStyle(base)});
  }
  const std::size_t n = utf16UnitCount(text);
  // Testing the location first keeps n - location from wrapping, and comparing the length with
  // that difference avoids an overflowing sum. A range outside the text changes nothing.
  if (location > n || length > n - location) return starting;
  // Widen the selection to whole characters of the text.
  std::size_t from = location;
  std::size_t to = location + length;
  {
    std::size_t g = 0;
    // Collected apart from the original ends, which the tests go on reading. With "a", an emoji of
    // two units and "b", location 1 and length 1 cover half the emoji, so the range 1 to 2 grows
    // to 1 to 3.
    std::size_t wideFrom = from;
    std::size_t wideTo = to;
    for (std::string_view character : runTextCharacters(text)) {
      const std::size_t d = utf16UnitsOfCharacter(character);
      if (g <= from && from < g + d) wideFrom = g;
      if (g < to && to < g + d) wideTo = g + d;
      g += d;
    }
    from = wideFrom;
    to = wideTo;
  }
  // An empty list of runs matches an empty text, and there is nothing to restyle.
  if (starting.empty()) return {};
  std::vector<RichRun> result;
  std::vector<std::pair<CellStyleBox, CellStyleBox>> changed;  // run style -> its changed style
  std::size_t g = 0;
  for (const RichRun& run : starting) {
    for (std::string_view character : runTextCharacters(run.text)) {
      const std::size_t d = utf16UnitsOfCharacter(character);
      // Half-open ranges overlap when the later start lies before the earlier end, so an empty
      // range on a character border selects nothing.
      const bool selected = std::max(g, from) < std::min(g + d, to);
      if (selected) {
        // Remembers the result for each run style, so the change runs once per style and not once
        // per character. The pointer is looked up afresh for each character because emplace_back
        // may move the stored pairs.
        const CellStyleBox* made = nullptr;
        for (const auto& [from_box, to_box] : changed) {
          if (from_box.isSameBox(run.styleBox)) made = &to_box;
        }
        if (made == nullptr) {
          CellStyle style = run.styleBox.value();
          change(style);
          changed.emplace_back(run.styleBox, internStyle(style));
          made = &changed.back().second;
        }
        appendRunCharacter(result, character, *made);
      } else {
        appendRunCharacter(result, character, run.styleBox);
      }
      g += d;
    }
  }
  return result;
}

std::vector<RichRun> applyBoldToTextRuns(std::string_view text, const std::optional<std::vector<RichRun>>& runs,
                                         const CellStyle& base, std::size_t location, std::size_t length, bool value) {
  // Turning bold off writes false into the run instead of clearing the attribute.
  return applyStyleChangeToTextRuns(text, runs, base, location, length, [value](CellStyle& s) { s.bold = value; });
}
std::vector<RichRun> applyItalicToTextRuns(std::string_view text, const std::optional<std::vector<RichRun>>& runs,
                                           const CellStyle& base, std::size_t location, std::size_t length,
                                           bool value) {
  return applyStyleChangeToTextRuns(text, runs, base, location, length, [value](CellStyle& s) { s.italic = value; });
}
std::vector<RichRun> applyUnderlineToTextRuns(std::string_view text, const std::optional<std::vector<RichRun>>& runs,
                                              const CellStyle& base, std::size_t location, std::size_t length,
                                              bool value) {
  return applyStyleChangeToTextRuns(text, runs, base, location, length, [value](CellStyle& s) {
    // Unlike bold and italic, underline is a text, and off is stored as an absent value.
    if (value) {
      s.underline = "single";
    } else {
      s.underline.reset();
    }
  });
}
std::vector<RichRun> applyFontSizeToTextRuns(std::string_view text, const std::optional<std::vector<RichRun>>& runs,
                                             const CellStyle& base, std::size_t location, std::size_t length,
                                             double value) {
  return applyStyleChangeToTextRuns(text, runs, base, location, length, [value](CellStyle& s) { s.fontSize = value; });
}
std::vector<RichRun> applyFontNameToTextRuns(std::string_view text, const std::optional<std::vector<RichRun>>& runs,
                                             const CellStyle& base, std::size_t location, std::size_t length,
                                             const std::string& value) {
  // Capturing by reference is enough because the change is called only before this function
  // returns; the text colour below relies on the same.
  return applyStyleChangeToTextRuns(text, runs, base, location, length, [&value](CellStyle& s) { s.fontName = value; });
}
std::vector<RichRun> applyTextColorToTextRuns(std::string_view text, const std::optional<std::vector<RichRun>>& runs,
                                              const CellStyle& base, std::size_t location, std::size_t length,
                                              const std::string& value) {
  return applyStyleChangeToTextRuns(text, runs, base, location, length,
                                    [&value](CellStyle& s) { s.foreground = value; });
}

}  // namespace tarnell
