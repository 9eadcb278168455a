// Payload texts of the bus bridge: every text the conversion accepts becomes
// bus arguments that the message takes whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavik/msgbus/MsgBusMsg.h"
#include "tavik/msgbus/MsgBusMsgArgumentDumper.h"
#include "tavik/vorlan/rest/MsgBusPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<tavik::vorlan::rest::MsgBusPayload::Argument> arguments;
  if (!tavik::vorlan::rest::MsgBusPayload::Parse(text, arguments))
    return 0;
  tavik::msgbus::MsgBusMsg msg(tavik::msgbus::MsgBusMsg::MethodCall);
  try {
    tavik::vorlan::rest::MsgBusPayload::Append(arguments, msg);
  } catch (...) {
    std::abort();  // accepted, but the bus would not carry it
  }
  const std::string json = tavik::msgbus::MsgBusMsgArgumentDumper(msg).AsJson(true);
  if (json.empty() || json.front() != '[')
    std::abort();
  return 0;
}
