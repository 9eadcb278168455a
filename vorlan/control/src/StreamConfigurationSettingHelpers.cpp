#include "StreamConfigurationSettingHelpers.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/onvif/MediaHelper.h"
#include "tavik/vorlan/onvif/MediaProfiles.h"

namespace tavik::vorlan::streamconfiguration {

namespace {
// The logger of the command that set it last.
std::atomic<const core::Logger*> g_logger{nullptr};
}  // namespace

int RequireIntSetting(const char* name, const int* value) {
  if (value == nullptr)
    throw ClientFaultException(std::string(name) + " must be an int");
  return *value;
}

bool RequireBoolSetting(const char* name, const bool* value) {
  if (value == nullptr)
    throw ClientFaultException(std::string(name) + " must be a boolean");
  // Read as a byte: whatever non-zero value the record holds counts as true.
  unsigned char byte = 0;
  static_assert(sizeof(bool) == sizeof(unsigned char));
  std::memcpy(&byte, value, 1);
  return byte != 0;
}

std::string RequireStringSetting(const char* name, const char* value) {
  if (value == nullptr)
    throw ClientFaultException(std::string(name) + " must be a string");
  return value;
}

StreamConfiguration__IntRange* FindBitrateSetting(int count,
                                                  StreamConfiguration__SettingOptions* options) {
  if (count <= 0 || options == nullptr)
    return nullptr;
  for (int i = 0; i < count; ++i) {
    if (options[i].name != nullptr && std::string(options[i].name) == "bitrate")
      return options[i].intRange;
  }
  return nullptr;
}

bool SetContainsText(const std::set<std::string>& texts, const std::string& text) {
  for (const std::string& t : texts) {
    if (t == text)
      return true;
  }
  return false;
}

bool IsVideoStreamEntry(const StreamConfiguration__StreamIDSettings& entry, int number) {
  if (entry.stream == nullptr || entry.stream->type == nullptr)
    return false;
  return std::string(entry.stream->type) == "video" && entry.stream->id == number;
}

void ClearStreamsWithoutProfiles(std::vector<StreamDescription>& streams) {
  for (tStream::Type t : {tStream::kFirst, tStream::kSecond}) {
    StreamDescription& d = streams.at(t);
    const std::string token = onvif::MediaHelper::GetVideoTokenFromStreamType(t);
    if (token.empty())
      continue;
    onvif::MediaProfiles profiles;
    if (profiles.GetVideoEncoderUseCount(token) == 0)
      d.clear();
  }
}

void SetStreamConfigurationLogger(const core::Logger* logger) {
  g_logger = logger;
}

void LogStreamConfigurationDebug(const char* format, ...) {
  const core::Logger* logger = g_logger.load();
  if (logger == nullptr)
    return;
  va_list args;
  va_start(args, format);
  logger->MessageV(core::Logger::kDebug, format, args);
  va_end(args);
}

}  // namespace tavik::vorlan::streamconfiguration
