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

bool TimeManager::IsUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char lead = *p++;
    if (lead < 0x80) {
      continue;
    }
    int more = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      low = lead == 0xE0 ? 0xA0 : low;    // no overlong forms
      high = lead == 0xED ? 0x9F : high;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      low = lead == 0xF0 ? 0x90 : low;
      high = lead == 0xF4 ? 0x8F : high;  // nothing beyond U+10FFFF
    } else {
      return false;
    }
    if (end - p < more || *p < low || *p > high) {
      return false;
    }
    for (++p, --more; more > 0; --more, ++p) {
      if (*p < 0x80 || *p > 0xBF) {
        return false;
      }
    }
  }
  return true;
}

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
  if (!IsUtf8(address)) {
    logger_->Error("SYS_CFG_NtpAddr is not UTF-8 text; NTP server left unchanged");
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

TimeManager::TzInfo TimeManager::ParseTzInfo(const std::string& value) {
  TzInfo info;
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
    info.errors.push_back(
        "Unknown format for SYS_CFG_TzInfo. Expected 'DST,DST_OFFSET,TZ_OFFSET' but got '" + value +
        "'");
    return info;
  }
  info.well_formed = true;
  bool valid = true;
  int dst = 0, dst_offset = 0, tz_offset = 0;
  if (!tavik::core::StringUtil::TryParse(parts[0], dst)) {
    info.errors.push_back("bad DST value in TzInfo: " + parts[0]);
    valid = false;
  }
  if (!tavik::core::StringUtil::TryParse(parts[1], dst_offset)) {
    info.errors.push_back("bad DST change value in TzInfo: " + parts[1]);
    valid = false;
  } else if (dst_offset != 0 && dst_offset != 60) {
    info.errors.push_back("received DST change value of " + std::to_string(dst_offset) +
                          ", this device only supports 1 hour deltas from GMT");
    valid = false;
  }
  if (!tavik::core::StringUtil::TryParse(parts[2], tz_offset)) {
    info.errors.push_back("bad TZ offset value in TzInfo: " + parts[2]);
    valid = false;
  } else if (tz_offset % 30 != 0 && tz_offset != -765) {
    info.errors.push_back(
        "bad TZ offset value in TzInfo, we only support 30-minute increments (and GMT+12.75): " +
        std::to_string(tz_offset));
    valid = false;
  }
  if (!valid) {
    return info;
  }
  info.valid = true;
  // Wide enough for any two ints.
  info.minutes = dst < 0 ? static_cast<long long>(tz_offset) - dst_offset : tz_offset;
  info.hours = -(static_cast<double>(info.minutes) / 60.0);
  return info;
}

void TimeManager::HandleSYS_CFG_TzInfo(const std::string& value) const {
  if (value.empty()) {
    return;
  }
  const TzInfo info = ParseTzInfo(value);
  for (const std::string& error : info.errors) {
    logger_->Error("%s", error.c_str());
  }
  if (!info.valid) {
    if (info.well_formed) {
      logger_->Information("TzInfo invalid, not resetting timezone");
    }
    return;
  }
  const double hours = info.hours;
  logger_->Debug("Castrel reports timezone offset of %lld minutes / %f hours from GMT",
                 info.minutes, hours);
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
