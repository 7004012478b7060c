#include "package/XmlStream.h"

// The system expat is built with DTD support, and so with the expansion of internal entities;
// its header declares the limits on that expansion only under XML_DTD.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

struct ParseState {
  XMLStream* stream = nullptr;
  XML_Parser parser = nullptr;
  int cdataDepth = 0;
  std::exception_ptr failure;  // a callback's exception, rethrown after the parser stops
  XMLStream::Attributes attributes;
};

std::string_view lastPiece(const XML_Char* name) {
  const std::string_view whole(name);
  const std::size_t colon = whole.rfind(':');
  return colon == std::string_view::npos ? whole : whole.substr(colon + 1);
}

// Exceptions must not unwind through the C parser: keep the first and stop.
template <typename Call>
void guarded(ParseState* state, Call&& call) {
  if (state->failure) return;
  try {
    call();
  } catch (...) {
    state->failure = std::current_exception();
    XML_StopParser(state->parser, XML_FALSE);
  }
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* state = static_cast<ParseState*>(data);
  guarded(state, [&] {
    state->attributes.clear();
    for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2)
      state->attributes.emplace_back(pair[0], pair[1]);
    state->stream->start(lastPiece(name), state->attributes);
  });
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
  auto* state = static_cast<ParseState*>(data);
  guarded(state, [&] { state->stream->end(lastPiece(name)); });
}

void XMLCALL onText(void* data, const XML_Char* text, int length) {
  auto* state = static_cast<ParseState*>(data);
  if (state->cdataDepth > 0) return;
  guarded(state, [&] { state->stream->text(std::string_view(text, static_cast<std::size_t>(length))); });
}

void XMLCALL onCdataStart(void* data) { ++static_cast<ParseState*>(data)->cdataDepth; }
void XMLCALL onCdataEnd(void* data) { --static_cast<ParseState*>(data)->cdataDepth; }

struct ParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// Collects the text events of a stream into one string.
std::string streamedText(std::string_view xml) {
  std::string gathered;
  XMLStream stream;
  stream.text = [&gathered](std::string_view piece) { gathered += piece; };
  (void)stream.parse(xml);  // a failure keeps what was gathered up to it
  return gathered;
}

void appendStringValue(pugi::xml_node node, std::string& out) {
  // Iterative walk: a deeply nested node must not exhaust the stack.
  if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
    out += node.value();
    return;
  }
  pugi::xml_node current = node.first_child();
  while (current) {
    if (current.type() == pugi::node_pcdata || current.type() == pugi::node_cdata) out += current.value();
    if (current.first_child()) {
      current = current.first_child();
      continue;
    }
    while (current && current != node && !current.next_sibling()) current = current.parent();
    if (!current || current == node) break;
    current = current.next_sibling();
  }
}

}  // namespace

Outcome<void> XMLStream::parse(const std::uint8_t* bytes, std::size_t length) {
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) return FileError(std::string(kUnreadableXmlMessage) + "unknown error");
  ParseState state;
  state.stream = this;
  state.parser = parser.get();
  XML_SetUserData(parser.get(), &state);
  parser_ = parser.get();
  struct ParserGone {
    void*& parser;
    ~ParserGone() { parser = nullptr; }
  } gone{parser_};
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  XML_SetCdataSectionHandler(parser.get(), onCdataStart, onCdataEnd);
  // Never read external entities or an external DTD subset.
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
#if defined(XML_DTD) && (XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4))
  // Package parts have no use for entity expansion; keep what entities may add to a small
  // multiple of the input so that a crafted DTD cannot cause unbounded work.
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), 1024 * 1024);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), 4.0f);
#endif

  constexpr std::size_t kChunk = 1 << 20;
  std::size_t offset = 0;
  XML_Status status = XML_STATUS_OK;
  do {
    const std::size_t piece = std::min(kChunk, length - offset);
    const bool last = offset + piece == length;
    status = XML_Parse(parser.get(), reinterpret_cast<const char*>(bytes) + offset, static_cast<int>(piece),
                       last ? XML_TRUE : XML_FALSE);
    offset += piece;
    if (state.failure) std::rethrow_exception(state.failure);
  } while (status == XML_STATUS_OK && offset < length);

  if (status != XML_STATUS_OK) {
    const XML_LChar* description = XML_ErrorString(XML_GetErrorCode(parser.get()));
    return FileError(std::string(kUnreadableXmlMessage) + (description != nullptr ? description : "unknown error"));
  }
  return {};
}

std::pair<std::size_t, std::size_t> XMLStream::eventBytes() const {
  if (parser_ == nullptr) return {0, 0};
  const auto parser = static_cast<XML_Parser>(parser_);
  const XML_Index index = XML_GetCurrentByteIndex(parser);
  const int count = XML_GetCurrentByteCount(parser);
  if (index < 0) return {0, 0};
  const auto begin = static_cast<std::size_t>(index);
  return {begin, begin + static_cast<std::size_t>(std::max(count, 0))};
}

const std::string* findAttribute(const XMLStream::Attributes& attributes, std::string_view name) {
  for (const auto& [key, value] : attributes)
    if (key == name) return &value;
  return nullptr;
}

std::string xmlNodeText(pugi::xml_node node) {
  if (!node) return {};
  std::string value;
  appendStringValue(node, value);
  if (!value.empty()) return value;
  return streamedText(xmlText(node));
}

std::vector<std::string> xmlNodeTexts(const std::vector<pugi::xml_node>& nodes) {
  std::vector<std::string> texts;
  texts.reserve(nodes.size());
  for (const pugi::xml_node& node : nodes) texts.push_back(xmlNodeText(node));
  return texts;
}

}  // namespace tarnell
