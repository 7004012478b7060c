#pragma once
// A stream of element-start, element-end and text events over XML bytes, for large parts whose
// elements need not be kept, and the text of an element of a parsed document.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "base/FileError.h"

namespace tarnell {

class XMLStream {
 public:
  // Attribute names as written (prefix included) with their values, in document order.
  using Attributes = std::vector<std::pair<std::string, std::string>>;

  // Element names arrive as local names (cut after the last colon: x:row and row both give
  // row). Text arrives in pieces; whitespace between elements is text. CDATA sections,
  // comments and processing instructions give no event. The new stream's callbacks do nothing.
  std::function<void(std::string_view name, const Attributes& attributes)> start = [](std::string_view, const Attributes&) {};
  std::function<void(std::string_view name)> end = [](std::string_view) {};
  std::function<void(std::string_view text)> text = [](std::string_view) {};

  // Parses synchronously, calling the callbacks in document order. External entities are
  // never loaded. Bytes that are not well-formed fail with "The Excel file contains
  // unreadable XML: " and the parser's description; events before the failure stay
  // delivered. An exception thrown by a callback (cancellation) ends the parse and is
  // rethrown from here.
  Outcome<void> parse(const std::uint8_t* bytes, std::size_t length);
  Outcome<void> parse(std::string_view bytes) {
    return parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }

  // While a callback runs: where the markup that raised it lies in the parsed bytes, as the
  // offsets [first, second). Empty for the end of an element written as one empty-element tag;
  // for markup that stands in an entity's replacement text, the reference to the entity.
  std::pair<std::size_t, std::size_t> eventBytes() const;

 private:
  void* parser_ = nullptr;  // the parser, while parse runs
};

// The value of the attribute of that exact name, or null.
const std::string* findAttribute(const XMLStream::Attributes& attributes, std::string_view name);

// The text of a node: its string value (all text below it, CDATA included); when that is
// empty, the text events of the node written out and streamed again. Empty for no node.
std::string xmlNodeText(pugi::xml_node node);
std::vector<std::string> xmlNodeTexts(const std::vector<pugi::xml_node>& nodes);

}  // namespace tarnell
