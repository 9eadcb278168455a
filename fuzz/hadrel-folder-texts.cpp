// Reads arbitrary bytes as the folder handler's size limit and target path
// texts. A limit is 0 or a whole multiple of 1024 when it carries a unit; a
// short name holds no ":" and never a longer stem than the full name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavik/hadrel/handler/FolderEventHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using tavik::hadrel::handler::FolderEventHandler;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (FolderEventHandler::ParseLimitSize(text) % 1024 != 0) {
    std::abort();
  }
  (void)FolderEventHandler::LimitBytes(text);
  const std::string shorter = FolderEventHandler::ShortenFileName(text);
  if (shorter.find(':') != std::string::npos) {
    std::abort();
  }
  return 0;
}
