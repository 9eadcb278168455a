// Runs the recording search's metadata filter over arbitrary input as it runs
// over recorded documents: the first line is the XPath filter, the rest the
// document.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "MetadataFilter.h"

namespace {

volatile std::size_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = text.find('\n');
  const std::string_view xpath =
      line_end == std::string_view::npos ? std::string_view() : text.substr(0, line_end);
  const std::string_view document =
      line_end == std::string_view::npos ? text : text.substr(line_end + 1);
  const MetadataFilter filter(xpath, nullptr);
  g_sink = g_sink + (filter.Matches(document) ? 1 : 0);
  const MetadataFilter every("", nullptr);
  g_sink = g_sink + (every.Matches(document) ? 1 : 0);
  return 0;
}
