#pragma once
// A parsed package part: a pugixml document with the parser options every part is read with.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <pugixml.hpp>

#include "base/FileError.h"

namespace tarnell {

inline constexpr const char* kUnreadableXmlMessage = "The Excel file contains unreadable XML: ";

class XmlDocument {
 public:
  XmlDocument() : document_(std::make_unique<pugi::xml_document>()) {}

  pugi::xml_document& document() { return *document_; }
  const pugi::xml_document& document() const { return *document_; }
  // The root element; empty when the document has none.
  pugi::xml_node root() const { return document_->document_element(); }

 private:
  std::unique_ptr<pugi::xml_document> document_;
};

// Parses a part. Prefixes, CDATA sections, comments, processing instructions and
// whitespace-only text are kept as in the source; entities other than the five predefined
// ones and character references are never expanded, and nothing external is ever loaded.
// Bytes that are not well-formed give "The Excel file contains unreadable XML: " + reason.
Outcome<XmlDocument> makeXMLDocument(const std::uint8_t* bytes, std::size_t length);
// Whether a part is well-formed, as makeXMLDocument decides it, and has a root element; the
// same sentence as makeXMLDocument for bytes that are not. Lighter than keeping the tree: text
// is held by its element and whitespace-only text is skipped, which changes no verdict.
Outcome<bool> checkXmlPart(const std::uint8_t* bytes, std::size_t length);
// Parses UTF-8 bytes holding one element, with the same options, and appends it to `parent`
// (whose document keeps a copy of the bytes); the element, or the reason it is not well-formed.
Outcome<pugi::xml_node> appendXmlFragment(pugi::xml_node parent, std::string_view bytes);

}  // namespace tarnell
