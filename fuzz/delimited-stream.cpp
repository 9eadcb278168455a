// Reads arbitrary bytes through the delimited stream (delimiter "."), once in
// lines and once in blocks of a size the input chooses: both must hand out
// the same text and leave the source at the same place.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tavik/stl/DelimitedStreamBuf.h"

namespace {

struct Result {
  std::string text;
  bool delimiter;
  std::string rest;
};

Result ByLines(const std::string& input) {
  std::istringstream source(input);
  tavik::stl::DelimitedIstream in(&source, ".");
  Result r;
  std::string line;
  while (std::getline(in, line)) {
    r.text += line;
    if (!in.eof())
      r.text += '\n';
  }
  r.delimiter = in.DelimiterRead();
  r.rest.assign(std::istreambuf_iterator<char>(source), {});
  return r;
}

Result ByBlocks(const std::string& input, std::size_t block) {
  std::istringstream source(input);
  tavik::stl::DelimitedIstream in(&source, ".");
  Result r;
  std::string buffer(block, '\0');
  while (in.read(buffer.data(), static_cast<std::streamsize>(block)) || in.gcount() > 0)
    r.text.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
  r.delimiter = in.DelimiterRead();
  r.rest.assign(std::istreambuf_iterator<char>(source), {});
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::size_t block = 1 + data[0] % 64 * 17;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Result lines = ByLines(input);
  const Result blocks = ByBlocks(input, block);
  if (lines.text != blocks.text || lines.delimiter != blocks.delimiter || lines.rest != blocks.rest)
    std::abort();
  return 0;
}
