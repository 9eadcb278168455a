// Reads arbitrary bytes as the analytics server's replies to the
// motion-detection availability query (the profile element of the first, the
// hidden behaviour's availability of the second): a value or an exception,
// never a read beyond the reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "tavik/vorlan/MotionDetectionManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavik::vorlan::MotionDetectionManager;
  // Replies are kept to the receive buffer's size less its terminator.
  if (size >= MotionDetectionManager::kReceiveBufferSize)
    return 0;
  const std::string reply(reinterpret_cast<const char*>(data), size);
  try {
    const std::string profile = MotionDetectionManager::ExtractProfileId(reply);
    if (profile.rfind("<profileId>", 0) != 0)
      std::abort();
  } catch (const std::exception&) {
  }
  try {
    if (MotionDetectionManager::ParseAvailabilityReply(reply) < 0)
      std::abort();
  } catch (const std::exception&) {
  }
  return 0;
}
