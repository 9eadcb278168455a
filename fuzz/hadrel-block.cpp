// Reads arbitrary bytes as the event FIFO delivers them: the input is cut at
// every 0xFF byte into pieces that become available one at a time, and each
// piece is read block by block until it is used up. Every block read must be
// written and read back unchanged, and its keys and values, decoded as the
// event client decodes them, must travel through the client's escaping and a
// block back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "tavik/hadrel/EventBlock.h"
#include "tavik/hadrel/EventText.h"

namespace {

class CountingObserver : public tavik::hadrel::IEventBlockObserver {
 public:
  void OnWarning(const std::string& text) override {
    // A warning quotes at most 200 bytes, escaped, behind a short fault text.
    if (text.size() > 4 * tavik::hadrel::EventBlockReader::kMaxQuoted + 100) {
      std::abort();
    }
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x20) {
        std::abort();
      }
    }
  }
};

void CheckRoundTrip(const tavik::hadrel::EventBlock& block) {
  const std::string text = tavik::hadrel::FormatEventBlock(block.type, block.data);
  tavik::hadrel::EventBlockReader reader;
  std::size_t pos = 0;
  auto again = reader.ReadBlock([&]() -> std::optional<char> {
    if (pos >= text.size())
      return std::nullopt;
    return text[pos++];
  });
  if (!again || again->type != block.type || again->data != block.data || pos != text.size()) {
    std::abort();
  }
}

// What a subscriber of the client gets for the block, sent again by a client.
void CheckClientRoundTrip(const tavik::hadrel::EventBlock& block) {
  using tavik::hadrel::EscapeEventText;
  using tavik::hadrel::UnescapeEventText;
  tavik::hadrel::EventBlockData decoded;
  for (const auto& [key, value] : block.data)
    decoded[UnescapeEventText(key)] = UnescapeEventText(value);
  tavik::hadrel::EventBlockData escaped;
  for (const auto& [key, value] : decoded) {
    std::string k = EscapeEventText(key);
    std::string v = EscapeEventText(value);
    if (k.find_first_of("\r\n") != std::string::npos ||
        v.find_first_of("\r\n") != std::string::npos)
      std::abort();
    escaped[k] = v;
  }
  if (escaped.size() != decoded.size())
    std::abort();  // escaping must keep keys apart
  const std::string text = tavik::hadrel::FormatEventBlock(block.type, escaped);
  tavik::hadrel::EventBlockReader reader;
  std::size_t pos = 0;
  auto again = reader.ReadBlock([&]() -> std::optional<char> {
    if (pos >= text.size())
      return std::nullopt;
    return text[pos++];
  });
  if (!again)
    std::abort();
  tavik::hadrel::EventBlockData back;
  for (const auto& [key, value] : again->data)
    back[UnescapeEventText(key)] = UnescapeEventText(value);
  if (back != decoded)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CountingObserver observer;
  tavik::hadrel::EventBlockReader reader(&observer);
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\xff', start);
    if (end == std::string::npos)
      end = input.size();
    std::size_t pos = start;
    while (pos < end) {
      const std::size_t before = pos;
      auto block = reader.ReadBlock([&]() -> std::optional<char> {
        if (pos >= end)
          return std::nullopt;
        return input[pos++];
      });
      if (pos == before)
        std::abort();  // a read must make progress
      if (block) {
        if (block->type.empty())
          std::abort();
        CheckRoundTrip(*block);
        CheckClientRoundTrip(*block);
      }
    }
    start = end + 1;
  }
  return 0;
}
