// Reads arbitrary bytes as a (possibly damaged) scene analyzer record and
// writes its ONVIF MetadataStream document, as the ONVIF metadata rule does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "OnvifSerializer.h"
#include "analytics/Metadata.h"

namespace {
volatile std::size_t g_sink;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto record = std::make_unique<sceneanalyzer::tagOutData>();
  std::memcpy(record.get(), data, std::min(size, sizeof *record));
  analytics::Metadata metadata("com.vantrel.engine.sceneanalyzer",
                               analytics::TimeStamp(size > 4 ? data[4] * 1000000L : 0, 0));
  metadata.Data(sizeof *record, record.get());
  analytics::ObjectTree tree;
  if (size > sizeof *record + 8) {
    std::uint32_t a;
    std::uint32_t b;
    std::memcpy(&a, data + sizeof *record, 4);
    std::memcpy(&b, data + sizeof *record + 4, 4);
    tree.AddSplitNode(a, {b});
    tree.AddMergeNode({b, a}, a ^ b);
    tree.AddDeleteNode(a);
    tree.AddRenameNode(b, a);
  }
  metadata.SetObjectTree(tree);
  static rule_metadata::OnvifSerializer serializer;
  std::string xml;
  serializer.Serialize(metadata, xml);
  g_sink = g_sink + xml.size();
  return 0;
}
