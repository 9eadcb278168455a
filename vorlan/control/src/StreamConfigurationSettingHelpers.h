#pragma once

// Small helpers of the stream configuration commands (StreamConfigurationCommand):
// typed setting values, the bitrate option of a stream, the video stream
// entries of a request, the release of streams that no media profile uses,
// and the commands' debug lines. Private to that unit and its tests.
//
// They run on the thread of the SOAP request that executes the command.

#include <set>
#include <string>
#include <vector>

struct StreamConfiguration__IntRange;
struct StreamConfiguration__SettingOptions;
struct StreamConfiguration__StreamIDSettings;

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {
class StreamDescription;
}  // namespace tavik::vorlan

namespace tavik::vorlan::streamconfiguration {

// The value when present; else ClientFaultException (reason only, no
// subcodes) "<name> must be an int" / " must be a boolean" / " must be a
// string".
int RequireIntSetting(const char* name, const int* value);
// Any non-zero stored value is true.
bool RequireBoolSetting(const char* name, const bool* value);
std::string RequireStringSetting(const char* name, const char* value);

// The intRange of the first entry named exactly "bitrate" (which may itself
// be null); null for a count of 0 or less or when no entry has that name.
StreamConfiguration__IntRange* FindBitrateSetting(int count,
                                                  StreamConfiguration__SettingOptions* options);

bool SetContainsText(const std::set<std::string>& texts, const std::string& text);

// Whether the entry has a stream of type "video" (exactly) with id `number`;
// an entry without a stream or a stream without a type never matches.
bool IsVideoStreamEntry(const StreamConfiguration__StreamIDSettings& entry, int number);

// For the primary and then the secondary stream (the index is the stream
// type): when the stream's video encoder configuration token is not empty and
// no media profile uses it, the description is reset to its unconfigured
// state. std::out_of_range for a list without the entry (after the primary
// stream has been handled when the list holds one entry); the profile
// store's failures pass.
void ClearStreamsWithoutProfiles(std::vector<StreamDescription>& streams);

// The logger the running command writes its debug lines through; null drops
// them. Set by each command before it applies settings (the last one wins).
void SetStreamConfigurationLogger(const core::Logger* logger);
// A printf-style line (the callers pass one argument) at debug level.
void LogStreamConfigurationDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavik::vorlan::streamconfiguration
