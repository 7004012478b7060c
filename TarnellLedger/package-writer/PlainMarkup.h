#pragma once
// A narrow reading of markup straight from its bytes, for writers that edit a great many small
// elements (a sheet's rows and cells) without reading each into a tree: elements, attributes
// and texts with the five named entities, nothing else. What it writes is what the package
// writer's tree of the same markup writes: attributes in double quotes after one blank each,
// `&`, `<` and `>` escaped in texts and `&`, `<` and `"` in attributes, an element without
// content closed as "/>". Each reader gives false for anything outside that form (a comment,
// an instruction, CDATA, a character reference, a control character the reader would change, a
// name outside ASCII, an attribute named twice): the caller then uses the tree.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnell {

struct PlainMarkupAttribute {
  std::string_view name;
  std::string value;  // as read (entities replaced)
};

struct PlainMarkupTag {
  std::string_view name;
  std::vector<PlainMarkupAttribute> attributes;
  bool selfClosing = false;

  PlainMarkupAttribute* find(std::string_view wanted);
  const PlainMarkupAttribute* find(std::string_view wanted) const;
};

// Reads a start tag from its '<' to past its '>' or "/>".
bool readPlainMarkupTag(std::string_view s, std::size_t& at, PlainMarkupTag& tag);
// Reads the end tag of `name` at its "</", to past its '>'.
bool readPlainMarkupEndTag(std::string_view s, std::size_t& at, std::string_view name);
// Reads a text up to `stop` (not taken) with its entities replaced into `text`: an attribute's
// value up to its quote (`attribute`), or an element's text up to the next '<'. The stop must
// be there.
bool readPlainMarkupText(std::string_view s, std::size_t& at, char stop, bool attribute, std::string& text);

// Appends a text, escaped as an element's text (or, with `attribute`, an attribute's value).
void writePlainMarkupText(std::string_view text, bool attribute, std::string& out);
// Appends "<name" and the attributes, without the closing '>' or "/>".
void writePlainMarkupStartTag(const PlainMarkupTag& tag, std::string& out);
// True when the text would be written as it stands and read back the same: no control
// character but tab and line feed (none at all in an attribute).
bool plainMarkupTextKept(std::string_view text, bool attribute);

}  // namespace tarnell
