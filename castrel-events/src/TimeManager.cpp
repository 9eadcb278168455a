#include "castrel/events/TimeManager.h"

#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "castrel/events/CastrelEventsEnv.h"
#include "json/elements.h"
#include "json/reader.h"
#include "json/writer.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/interfaces/INetworkingV2Provider.h"

namespace castrel::events {
namespace {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

TimeManager::TimeManager(CastrelEventsEnv* env, std::string local_time)
    : env_(env),
      logger_(tavik::core::Logger::GetLogger("TimeManager")),
      local_time_(std::move(local_time)) {}

TimeManager::~TimeManager() {
  env_ = nullptr;
}

bool TimeManager::HandleSYS_CFG(const std::string& name, const std::string& value) {
  if (name == "SYS_CFG_NtpAddr") {
    HandleSYS_CFG_NtpAddr(value);
    return true;
  }
  if (name == "SYS_CFG_TzInfo") {
    HandleSYS_CFG_TzInfo(value);
    return true;
  }
  return false;
}

std::string TimeManager::NtpRequest(const std::string& address) {
  return "{\"[NTP]Enabled\":true,\"[NTP/Manual]Enabled\":true,\"[NTP/IPv4/DHCP]Enabled\":false,"
         "\"[NTP/IPv6/DHCP]Enabled\":false,\"[NTP/IPv6/Discovery]Enabled\":false,"
         "\"[NTP/Manual]Servers\":[" +
         JsonString(address) + "]}";
}

void TimeManager::HandleSYS_CFG_NtpAddr(const std::string& address) {
  if (address.empty()) {
    return;
  }
  const std::string answer = env_->GetNetworkingProvider()->Set(NtpRequest(address));
  bool success = false;
  try {
    json::Object parsed;
    std::istringstream in(answer);
    json::Reader::Read(parsed, in);
    const json::Object& object = parsed;
    const json::Boolean& flag = object["success"];
    success = flag.Value();
  } catch (const std::exception&) {
    success = false;
  }
  if (!success) {
    logger_->Error("Failed to change NTP IP address");
  }
}

std::string TimeManager::ZonePath(double hours) {
  std::string path = std::string(kZoneDirectory) + "/Greenwich/GMT";
  if (hours != 0) {
    char number[32];
    std::snprintf(number, sizeof number, "%.6g", hours);
    path += (hours > 0 ? "+" : "") + std::string(number);
  }
  return path;
}

void TimeManager::HandleSYS_CFG_TzInfo(const std::string& value) const {
  if (value.empty()) {
    return;
  }
  std::vector<std::string> parts;
  std::stringstream list(value);
  std::string part;
  while (std::getline(list, part, ',')) {
    parts.push_back(part);
  }
  if (!value.empty() && value.back() == ',') {
    parts.push_back("");
  }
  if (parts.size() < 3) {
    logger_->Error(
        "Unknown format for SYS_CFG_TzInfo. Expected 'DST,DST_OFFSET,TZ_OFFSET' but got '%s'",
        value.c_str());
    return;
  }
  bool valid = true;
  int dst = 0, dst_offset = 0, tz_offset = 0;
  if (!tavik::core::StringUtil::TryParse(parts[0], dst)) {
    logger_->Error("bad DST value in TzInfo: %s", parts[0].c_str());
    valid = false;
  }
  if (!tavik::core::StringUtil::TryParse(parts[1], dst_offset)) {
    logger_->Error("bad DST change value in TzInfo: %s", parts[1].c_str());
    valid = false;
  } else if (dst_offset != 0 && dst_offset != 60) {
    logger_->Error("received DST change value of %d, this device only supports 1 hour deltas "
                   "from GMT",
                   dst_offset);
    valid = false;
  }
  if (!tavik::core::StringUtil::TryParse(parts[2], tz_offset)) {
    logger_->Error("bad TZ offset value in TzInfo: %s", parts[2].c_str());
    valid = false;
  } else if (tz_offset % 30 != 0 && tz_offset != -765) {
    logger_->Error("bad TZ offset value in TzInfo, we only support 30-minute increments (and "
                   "GMT+12.75): %d",
                   tz_offset);
    valid = false;
  }
  if (!valid) {
    logger_->Information("TzInfo invalid, not resetting timezone");
    return;
  }
  const int minutes = dst < 0 ? tz_offset - dst_offset : tz_offset;
  const double hours = -(static_cast<double>(minutes) / 60.0);
  logger_->Debug("Castrel reports timezone offset of %d minutes / %f hours from GMT", minutes,
                 hours);
  const std::string path = ZonePath(hours);
  char current[256];
  const ssize_t n = readlink(local_time_.c_str(), current, sizeof current - 1);
  const std::string now = n > 0 ? std::string(current, static_cast<std::size_t>(n)) : "";
  if (now == path) {
    return;
  }
  logger_->Information("timezone update, new timezone = %s", path.c_str());
  // A new link beside the old one, renamed over it: the camera is never
  // without a time zone, and a failure leaves the old link.
  const std::string temporary = local_time_ + ".new." + std::to_string(getpid());
  ::unlink(temporary.c_str());
  if (::symlink(path.c_str(), temporary.c_str()) != 0 ||
      ::rename(temporary.c_str(), local_time_.c_str()) != 0) {
    ::unlink(temporary.c_str());
    logger_->Error("could not update timezone file");
  }
}

}  // namespace castrel::events
