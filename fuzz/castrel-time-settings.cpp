// Reads arbitrary bytes as the time settings of the system manager's
// keep-alive answer: as "SYS_CFG_TzInfo" ("DST,DST_OFFSET,TZ_OFFSET") the
// verdict must agree with its errors and a valid offset must name a zone file
// in the fixed-offset folder; as "SYS_CFG_NtpAddr" the request sent on must
// be JSON that names exactly that server, and an address that JSON cannot
// carry must be refused before anything is sent.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "castrel/events/TimeManager.h"
#include "json/elements.h"
#include "json/reader.h"

using castrel::events::TimeManager;

namespace {

void CheckTzInfo(const std::string& value) {
  const TimeManager::TzInfo info = TimeManager::ParseTzInfo(value);
  if (info.valid != info.errors.empty() || (info.valid && !info.well_formed)) {
    std::abort();
  }
  if (!info.valid) {
    return;
  }
  if (info.hours != -(static_cast<double>(info.minutes) / 60.0) || !std::isfinite(info.hours)) {
    std::abort();
  }
  const std::string folder = std::string(TimeManager::kZoneDirectory) + "/Greenwich/GMT";
  const std::string path = TimeManager::ZonePath(info.hours);
  if (path.compare(0, folder.size(), folder) != 0 ||
      path.find('/', folder.size()) != std::string::npos) {
    std::abort();
  }
}

void CheckNtpRequest(const std::string& address) {
  if (!TimeManager::IsUtf8(address)) {
    // Refused before the (here missing) networking client is asked.
    TimeManager(nullptr, "/nonexistent/localtime").HandleSYS_CFG_NtpAddr(address);
    return;
  }
  const std::string request = TimeManager::NtpRequest(address);
  json::Object parsed;
  std::istringstream in(request);
  json::Reader::Read(parsed, in);  // throws (and fails the run) if unreadable
  const json::Object& object = parsed;
  const json::Array& servers = object["[NTP/Manual]Servers"];
  const json::String& server = servers[0];
  if (servers.Size() != 1 || server.Value() != address) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  CheckTzInfo(value);
  CheckNtpRequest(value);
  return 0;
}
