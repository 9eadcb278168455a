// Region-list texts as the blanking service could answer them, read by the
// web service's window-blanking manager: a list is read whole or not at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavik/interfaces/IWindowBlankingProvider.h"
#include "tavik/vorlan/WindowBlankingManager.h"

namespace {

class Regions : public tavik::interfaces::IWindowBlankingProvider {
 public:
  explicit Regions(std::string text) : text_(std::move(text)) {}
  std::string GetRegions() override { return text_; }

 private:
  std::string text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavik::vorlan::WindowBlankingManager manager(
      new Regions(std::string(reinterpret_cast<const char*>(data), size)), nullptr, nullptr);
  for (const auto& region : manager.GetRegions()) {
    if (region == nullptr)
      std::abort();
  }
  return 0;
}
