// Any bytes through the package archive: open, read every part, parse the XML parts both as
// documents and as event streams. Every outcome must be a part or one sentence; memory stays
// within the reader's limits.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "package/ExcelArchive.h"
#include "package/XmlElements.h"
#include "package/XmlStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnell;
  auto bytes = std::make_shared<const ByteBuffer>(data, data + size);
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(bytes);
  if (!archive) return 0;
  for (const std::string& name : archive->names()) {
    Outcome<SharedBytes> part = archive->partData(name);
    if (!part) continue;
    const ByteBuffer& content = **part;
    Outcome<XmlDocument> document = makeXMLDocument(content.data(), content.size());
    if (document) {
      (void)xmlNodeText(document->root());
      (void)descendantElements(document->root(), "c");
      (void)xmlAttributeString("r:id", document->root());
      (void)copyElementWithNamespaces(document->root());
    }
    std::size_t events = 0;
    XMLStream stream;
    stream.start = [&](std::string_view, const XMLStream::Attributes& attributes) { events += 1 + attributes.size(); };
    stream.text = [&](std::string_view text) { events += text.size(); };
    (void)stream.parse(content.data(), content.size());
  }
  return 0;
}
