// Reads arbitrary bytes as a metadata fragment handed over on
// "onvif_metadata_streamer" (a C string, so up to its first NUL) and cuts it,
// with the document's header and closing tag, into buffers the way the ONVIF
// metadata source does. The first two bytes choose the buffer size. Every
// piece must fit its buffer, and the pieces must give back each text whole
// with the document's marks on its first and last piece only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "OnvifMetadataSrc.h"

using tavik::pemberk::OnvifMetadataSrc;

namespace {

void CheckText(const std::string& text, std::size_t buffer_size, bool start, bool end) {
  const auto pieces = OnvifMetadataSrc::Cut(text.size(), buffer_size, start, end);
  if (pieces.size() != (text.size() + buffer_size - 1) / buffer_size) {
    std::abort();
  }
  std::string joined;
  const std::unique_ptr<char[]> buffer(new char[buffer_size]);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const OnvifMetadataSrc::Piece& piece = pieces[i];
    if (piece.size == 0 || piece.offset != joined.size() ||
        piece.startOfDocument != (start && i == 0) ||
        piece.endOfDocument != (end && i + 1 == pieces.size())) {
      std::abort();
    }
    std::memcpy(buffer.get(), text.data() + piece.offset, piece.size);  // must fit
    joined.append(buffer.get(), piece.size);
  }
  if (joined != text) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const std::size_t buffer_size = 1 + ((std::size_t{data[0]} << 8 | data[1]) % 4096);
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string fragment(bytes.c_str());
  CheckText(OnvifMetadataSrc::kHeader, buffer_size, true, false);
  CheckText(fragment, buffer_size, false, false);
  CheckText(OnvifMetadataSrc::kClosingTag, buffer_size, false, true);
  if (!OnvifMetadataSrc::Cut(fragment.size(), 0, true, true).empty()) {
    std::abort();
  }
  return 0;
}
