// The "_xlpm." prefix of LET and LAMBDA names: added for files and calculation requests,
// removed for the user. Both directions share one walk over the tokens of the formula, which
// knows where each LET or LAMBDA binds a name and how far that binding reaches.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calculation/FormulaRewrite.h"
#include "calculation/FormulaTextSupport.h"
#include "calculation/FormulaTokenizer.h"
#include "calculation/FunctionCatalog.h"

namespace tarnell {

namespace {

constexpr std::string_view kParameterPrefix = "_xlpm.";
constexpr std::string_view kOptionalPrefix = "_xlop.";
constexpr int kLastColumn = 16'384;  // XFD

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Every leading "_xlpm." removed, as the engine reads a name, but never the whole name.
std::string_view withoutParameterPrefix(std::string_view word) {
  while (word.size() > kParameterPrefix.size() && word.starts_with(kParameterPrefix))
    word.remove_prefix(kParameterPrefix.size());
  return word;
}

// Column letters up to XFD then digits ("A1", "xfd100"; any row, as the grids of other
// programs are taller), or R and C with digits ("R1C1", "rc"): such a word reads as a cell, so
// it cannot be a variable without its prefix.
bool looksLikeCellReference(std::string_view name) {
  std::size_t letters = 0;
  int column = 0;
  while (letters < name.size() && isAsciiLetter(name[letters])) {
    column = column * 26 + ((name[letters] | 0x20) - 'a' + 1);
    if (++letters > 3) break;
  }
  if (letters >= 1 && letters <= 3 && letters < name.size() && column <= kLastColumn) {
    bool digits = true;
    for (std::size_t i = letters; i < name.size(); ++i) digits = digits && isAsciiDigit(name[i]);
    if (digits) return true;
  }
  std::size_t i = 0;
  if (i < name.size() && (name[i] == 'R' || name[i] == 'r')) {
    ++i;
    while (i < name.size() && isAsciiDigit(name[i])) ++i;
    if (i < name.size() && (name[i] == 'C' || name[i] == 'c')) {
      ++i;
      while (i < name.size() && isAsciiDigit(name[i])) ++i;
      if (i == name.size()) return true;
    }
  }
  return false;
}

// A name that reads as the same variable with and without the prefix.
bool isPlainName(std::string_view name) {
  if (name.empty() || name.size() > 1024) return false;
  if (!(isAsciiLetter(name.front()) || name.front() == '_')) return false;
  if (name.find('$') != std::string_view::npos) return false;
  for (std::string_view reserved : {kParameterPrefix, kOptionalPrefix, std::string_view("_xlfn."), std::string_view("_xlws.")})
    if (startsWithIgnoringCase(name, reserved)) return false;
  if (startsWithIgnoringCase(name, "true") && name.size() == 4) return false;
  if (startsWithIgnoringCase(name, "false") && name.size() == 5) return false;
  return !looksLikeCellReference(name);
}

// Names match without regard to case, as the engine binds them.
std::string nameKey(std::string_view name) {
  bool ascii = true;
  for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string key(name);
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
  }
  icu::UnicodeString folded = formula_text::fromUtf8(name);
  folded.foldCase();
  return formula_text::toUtf8(folded);
}

enum class Direction { add, remove };
enum class Binder { none, let, lambda };

struct Frame {
  Binder binder = Binder::none;
  std::size_t argument = 0;       // 0-based index of the argument being read
  std::size_t argumentStart = 0;  // its first token
  std::vector<std::string> declared;
};

struct Edit {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
};

class ParameterWalk {
 public:
  ParameterWalk(std::string_view formula, const std::vector<FormulaTokenSpan>& tokens, Direction direction)
      : formula_(formula), tokens_(tokens), direction_(direction) {}

  std::string run() {
    for (std::size_t k = 0; k < tokens_.size(); ++k) {
      const FormulaToken& token = tokens_[k].token;
      if (token.kind == FormulaToken::Kind::symbol) {
        symbol(k);
      } else if (isName(k)) {
        word(k);
      }
    }
    if (edits_.empty()) return std::string(formula_);
    std::string out;
    out.reserve(formula_.size() + edits_.size() * kParameterPrefix.size());
    std::size_t copied = 0;
    for (const Edit& edit : edits_) {
      out.append(formula_.substr(copied, edit.begin - copied));
      out += edit.text;
      copied = edit.end;
    }
    out.append(formula_.substr(copied));
    return out;
  }

 private:
  bool isSymbol(std::size_t k, std::string_view text) const {
    return k < tokens_.size() && tokens_[k].token.isSymbol(text);
  }
  bool isBracketedRun(std::size_t k) const {
    return k < tokens_.size() && tokens_[k].token.kind == FormulaToken::Kind::symbol &&
           tokens_[k].token.text.starts_with('[');
  }
  // A word written as a name: a quoted sheet name is a word too, but no name.
  bool isName(std::size_t k) const {
    return k < tokens_.size() && tokens_[k].token.kind == FormulaToken::Kind::word &&
           formula_[tokens_[k].begin] != '\'';
  }
  // The second word of an error literal written with a slash ("#N/A").
  bool isErrorLiteralTail(std::size_t k) const {
    return k >= 3 && isSymbol(k - 1, "/") && isName(k - 2) && isSymbol(k - 3, "#");
  }
  bool atBindingPosition(std::size_t k) const {
    if (frames_.empty()) return false;
    const Frame& frame = frames_.back();
    return frame.binder != Binder::none && k == frame.argumentStart && isSymbol(k + 1, ",") &&
           (frame.binder == Binder::lambda || frame.argument % 2 == 0);
  }

  // The key of the name an argument of one token binds, or nothing.
  std::optional<std::string> boundKey(std::size_t k, Binder binder) const {
    std::string_view name;
    if (binder == Binder::lambda && isBracketedRun(k)) {
      std::string_view run = tokens_[k].token.text;  // "[y]": an optional parameter
      if (run.size() < 2 || run.back() != ']') return std::nullopt;
      name = run.substr(1, run.size() - 2);
    } else if (isName(k)) {
      name = withoutParameterPrefix(tokens_[k].token.text);
      if (binder == Binder::lambda && name.starts_with(kOptionalPrefix)) name.remove_prefix(kOptionalPrefix.size());
    } else {
      return std::nullopt;
    }
    if (!isPlainName(name)) return std::nullopt;
    return nameKey(name);
  }

  void symbol(std::size_t k) {
    const std::string& text = tokens_[k].token.text;
    if (text == "(" || text == "{") {
      Frame frame;
      if (text == "(" && k > 0 && isName(k - 1) && !isSymbol(k - 2, "!")) {
        const std::string callee = functionLookupName(tokens_[k - 1].token.text);
        if (callee == "LET") frame.binder = Binder::let;
        if (callee == "LAMBDA") frame.binder = Binder::lambda;
      }
      frame.argumentStart = k + 1;
      frames_.push_back(std::move(frame));
    } else if ((text == ")" || text == "}") && !frames_.empty()) {
      for (const std::string& key : frames_.back().declared) {
        const auto found = active_.find(key);
        if (found != active_.end() && --found->second == 0) active_.erase(found);
      }
      frames_.pop_back();
    } else if (text == "," && !frames_.empty()) {
      Frame& frame = frames_.back();
      const bool oneToken = k == frame.argumentStart + 1;
      if (frame.binder != Binder::none && oneToken && (frame.binder == Binder::lambda || frame.argument % 2 == 0)) {
        if (std::optional<std::string> key = boundKey(frame.argumentStart, frame.binder)) {
          ++active_[*key];
          frame.declared.push_back(std::move(*key));
        }
      }
      ++frame.argument;
      frame.argumentStart = k + 1;
    }
  }

  void word(std::size_t k) {
    const std::string& word = tokens_[k].token.text;
    if (atBindingPosition(k)) {
      if (!word.starts_with(kOptionalPrefix)) rewrite(k);
      return;
    }
    if (active_.empty()) return;
    // A sheet name, the name after a sheet, an error literal, or the table of a structured
    // reference.
    if (isSymbol(k - 1, "!") || isSymbol(k - 1, "#") || isErrorLiteralTail(k)) return;
    if (isSymbol(k + 1, "!") || isBracketedRun(k + 1)) return;
    const std::string_view bare = withoutParameterPrefix(word);
    if (!isPlainName(bare) || active_.count(nameKey(bare)) == 0) return;
    // A built-in function keeps its meaning when a LET shares its name.
    if (isSymbol(k + 1, "(") && functionCatalog().fileName(functionLookupName(bare)) != nullptr) return;
    rewrite(k);
  }

  void rewrite(std::size_t k) {
    const FormulaTokenSpan& span = tokens_[k];
    const std::string& word = span.token.text;
    if (direction_ == Direction::add) {
      if (word.starts_with(kParameterPrefix) || !isPlainName(word)) return;
      edits_.push_back({span.begin, span.begin, std::string(kParameterPrefix)});
    } else {
      if (!word.starts_with(kParameterPrefix)) return;
      const std::string_view bare = withoutParameterPrefix(word);
      if (!isPlainName(bare)) return;
      edits_.push_back({span.begin, span.end, std::string(bare)});
    }
  }

  std::string_view formula_;
  const std::vector<FormulaTokenSpan>& tokens_;
  Direction direction_;
  std::vector<Frame> frames_;
  std::unordered_map<std::string, std::size_t> active_;
  std::vector<Edit> edits_;
};

std::string rewriteParameterNames(std::string_view formula, Direction direction) {
  if (!mayBindParameterNames(formula)) return std::string(formula);
  const Outcome<std::vector<FormulaTokenSpan>> tokens = tokenizeFormulaSpans(formula);
  if (!tokens) return std::string(formula);
  return ParameterWalk(formula, tokens.value(), direction).run();
}

}  // namespace

bool mayBindParameterNames(std::string_view formula) {
  for (std::size_t i = 0; i + 3 <= formula.size(); ++i) {
    if (formula[i] != 'l' && formula[i] != 'L') continue;
    const std::string_view rest = formula.substr(i + 1);
    if (startsWithIgnoringCase(rest, "et") || startsWithIgnoringCase(rest, "ambda")) return true;
  }
  return false;
}

std::string addParameterNamePrefixes(std::string_view formula) { return rewriteParameterNames(formula, Direction::add); }

std::string removeParameterNamePrefixes(std::string_view formula) {
  if (formula.find(kParameterPrefix) == std::string_view::npos) return std::string(formula);
  return rewriteParameterNames(formula, Direction::remove);
}

}  // namespace tarnell
