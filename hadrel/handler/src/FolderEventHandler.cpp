#include "tavik/hadrel/handler/FolderEventHandler.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <exception>
#include <limits>
#include <memory>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/hadrel/Event.h"
#include "tavik/hadrel/HandlerRegistry.h"
#include "tavik/hadrel/ProgramRunner.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/FileUtils.h"
#include "tavik/osa/PathUtils.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/interfaces/recording_information_initiator.h"

namespace tavik::hadrel::handler {
namespace {

using tavik::osa::PathUtils;

std::unique_ptr<EventHandler> Create(HadrelEnv* /*env*/) {
  return std::make_unique<FolderEventHandler>();
}

const HandlerRegistrar kRegistrar({"Folder", &Create, 0});

std::string SnapshotPathFromSettings() {
  tavik::settings::TavikSettingsClient client(
      tavik::settings::TavikSettingsClient::kSingleThreaded);
  tavik::core::IniFile settings;
  client.GetSettings("Video/Quickview", settings);
  return settings.GetValue("Video/Quickview", "SnapshotPath");
}

// The initiator of the recording information interface, released on every
// way out of the card check.
class RecordingInformation {
 public:
  RecordingInformation() {
    const vmark_core_status status =
        vmark_api_recording_information_initiator_init(nullptr, &cookie_, 0, nullptr);
    if (status != VMARK_CORE_STATUS_NO_ERROR) {
      throw VmarkApiException(
          "Failed vmark api call: vmark_api_recording_information_initiator_init( NULL, "
          "&cookie, 0, NULL)",
          status);
    }
  }
  ~RecordingInformation() {
    if (cookie_ != nullptr) {
      vmark_api_recording_information_initiator_deinit(cookie_);
    }
  }
  RecordingInformation(const RecordingInformation&) = delete;
  RecordingInformation& operator=(const RecordingInformation&) = delete;

  void* cookie() const { return cookie_; }
  // Releases the initiator; throws when that fails.
  void Close() {
    void* cookie = cookie_;
    cookie_ = nullptr;
    const vmark_core_status status = vmark_api_recording_information_initiator_deinit(cookie);
    if (status != VMARK_CORE_STATUS_NO_ERROR) {
      throw VmarkApiException(
          "Failed vmark api call: vmark_api_recording_information_initiator_deinit(cookie)",
          status);
    }
  }

 private:
  void* cookie_ = nullptr;
};

// The leading decimal digits of text, or nothing when it starts otherwise
// or the number does not fit.
std::optional<std::uint64_t> LeadingNumber(const std::string& text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  if (i == 0) {
    return std::nullopt;
  }
  return value;
}

// Calls f(name, status) for each top-level entry that is a regular file.
template <typename F>
void ForEachTopLevelFile(const std::string& directory, F f) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) {
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    std::string path = directory;
    PathUtils::PathConcat(path, name);
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      f(name, status);
    }
  }
  ::closedir(dir);
}

}  // namespace

FolderEventHandler::FolderEventHandler() : FolderEventHandler(&SnapshotPathFromSettings) {}

FolderEventHandler::FolderEventHandler(SnapshotPathSource snapshot_path_source)
    : logger_(tavik::core::Logger::GetLogger("hadrel")),
      snapshot_path_source_(std::move(snapshot_path_source)) {}

FolderEventHandler::~FolderEventHandler() = default;

void FolderEventHandler::Configure(const ConfigGroup& group) {
  using tavik::core::IniFile;
  EventHandler::Configure(group);
  std::string destination;
  const bool has_destination = IniFile::TryGetValueFromGroup(destination, group, "DestinationPath");
  IniFile::TryGetValueFromGroup(dest_name_, group, "DestName");
  IniFile::TryGetValueFromGroup(limit_size_, group, "LimitSize");
  if (!IniFile::GetBoolFromGroup(group, "Attachment")) {
    throw tavik::osa::Exception(
        "FolderEventHandler: No file attachment wanted, what's the point then?");
  }
  const std::string source = snapshot_path_source_();
  logger_->Debug("\tThe file we are copying: %s", source.c_str());
  if (source.empty()) {
    throw tavik::osa::Exception("FolderEventHandler: the path of the source file was not found");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (has_destination) {
    destination_path_ = destination;
  }
  source_file_ = source;
}

std::string FolderEventHandler::destination_path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return destination_path_;
}

std::string FolderEventHandler::source_file() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return source_file_;
}

bool FolderEventHandler::IsDestinationAllowed(const std::string& directory) const {
  if (directory != kCardPath) {
    return true;
  }
  RecordingInformation information;
  unsigned int earliest_seconds = 0;
  unsigned int earliest_microseconds = 0;
  unsigned int latest_seconds = 0;
  unsigned int latest_microseconds = 0;
  bool allowed = true;
  const vmark_core_status status = vmark_api_recording_information_get_recording_summary_send(
      information.cookie(), kRecordingTarget, &earliest_seconds, &earliest_microseconds,
      &latest_seconds, &latest_microseconds);
  if (status == VMARK_CORE_STATUS_NO_ERROR &&
      (earliest_seconds != 0 || earliest_microseconds != 0)) {
    logger_->Error("Local recording disables saving snapshots to the SD card.");
    allowed = false;
  }
  information.Close();
  return allowed;
}

std::optional<std::uint64_t> FolderEventHandler::GetDirectorySize(const std::string& directory) {
  // "--" keeps a directory beginning with "-" from being read as an option.
  const ProgramRunner::Result result =
      ProgramRunner::Run({"du", "-ks", "--", directory}, nullptr, 255);
  if (!result.started) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> kibibytes = LeadingNumber(result.output);
  if (!kibibytes || *kibibytes > std::numeric_limits<std::uint64_t>::max() / 1024) {
    return std::nullopt;
  }
  return *kibibytes * 1024;
}

std::uint64_t FolderEventHandler::TopLevelFileUsage(const std::string& directory) {
  std::uint64_t bytes = 0;
  ForEachTopLevelFile(directory, [&](const std::string&, const struct stat& status) {
    bytes += static_cast<std::uint64_t>(status.st_blocks) * 512;
  });
  return bytes;
}

bool FolderEventHandler::DeleteOldestFile(const std::string& directory) {
  bool found = false;
  std::string oldest_name;
  timespec oldest_time{};
  ForEachTopLevelFile(directory, [&](const std::string& name, const struct stat& status) {
    const timespec& t = status.st_mtim;
    const bool older = !found || t.tv_sec < oldest_time.tv_sec ||
                       (t.tv_sec == oldest_time.tv_sec &&
                        (t.tv_nsec < oldest_time.tv_nsec ||
                         (t.tv_nsec == oldest_time.tv_nsec && name < oldest_name)));
    if (older) {
      found = true;
      oldest_name = name;
      oldest_time = t;
    }
  });
  if (!found) {
    return false;
  }
  std::string path = directory;
  PathUtils::PathConcat(path, oldest_name);
  return ::unlink(path.c_str()) == 0;
}

std::uint64_t FolderEventHandler::ParseLimitSize(const std::string& text) {
  if (text.empty() || text[0] == '0') {
    return 0;
  }
  const std::size_t unit_at = text.find_first_of("kKmMgGtT");
  if (unit_at == std::string::npos || text.size() - unit_at >= 2) {
    return 0;
  }
  int number = 0;
  if (!tavik::core::StringUtil::TryParse(text.substr(0, unit_at), number) || number < 0) {
    return 0;
  }
  int shift = 0;
  switch (text[unit_at]) {
    case 'k':
    case 'K':
      shift = 10;
      break;
    case 'm':
    case 'M':
      shift = 20;
      break;
    case 'g':
    case 'G':
      shift = 30;
      break;
    default:
      shift = 40;
      break;
  }
  return static_cast<std::uint64_t>(number) << shift;
}

std::uint64_t FolderEventHandler::LimitBytes(const std::string& text) {
  unsigned int bytes = 0;
  if (tavik::core::StringUtil::TryParse(text, bytes)) {
    return bytes;
  }
  return ParseLimitSize(text);
}

std::string FolderEventHandler::ShortenFileName(const std::string& path) {
  try {
    std::string result = PathUtils::Dirname(path);
    PathUtils::PathConcat(result, PathUtils::BasenameWithoutExtension(path).substr(0, 8));
    const std::string ext = PathUtils::FileExt(path);
    if (!ext.empty()) {
      result += "." + ext;
    }
    for (char& c : result) {
      if (c == ':') {
        c = '_';
      }
    }
    return result;
  } catch (...) {
    return std::string();
  }
}

void FolderEventHandler::Act() {
  using tavik::osa::Exception;
  std::string dest = PathUtils::RealPath(destination_path());
  if (!IsDestinationAllowed(dest)) {
    return;
  }
  const std::string src = PathUtils::RealPath(source_file());
  const std::string name = PathUtils::FormatFileName(dest_name_);
  if (dest.empty() || src.empty() || name.empty()) {
    throw Exception("FolderEventHandler: Illegal file name or path");
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    destination_path_ = dest;
    source_file_ = src;
  }
  std::string target = dest;
  PathUtils::PathConcat(target, name);

  const std::uint64_t limit = LimitBytes(limit_size_);
  if (limit == 0) {
    logger_->Debug("Zero limit size, so limit size functionality skipped");
  } else {
    std::optional<std::uint64_t> dir_size = GetDirectorySize(dest);
    if (!dir_size) {
      throw Exception("FolderEventHandler: can't properly check directory size restraints");
    }
    struct stat status {};
    if (::stat(src.c_str(), &status) != 0) {
      throw Exception("FolderEventHandler: can't stat source file, does it exist?");
    }
    const auto file_size = static_cast<std::uint64_t>(status.st_size);
    if (limit < file_size + *dir_size) {
      // Only top-level regular files are ever removed: when the picture
      // would not fit even without them, nothing is deleted.
      const std::uint64_t removable = TopLevelFileUsage(dest);
      const std::uint64_t floor = *dir_size > removable ? *dir_size - removable : 0;
      if (limit < file_size + floor) {
        throw Exception(
            "FolderEventHandler: the picture does not fit under the size limit even with every "
            "file deleted; nothing deleted");
      }
    }
    while (limit < file_size + *dir_size) {
      logger_->Debug("Directory past limit, deleting oldest file");
      logger_->Debug("Current File size:      %ld", static_cast<long>(file_size));
      logger_->Debug("Current Directory size: %llu", static_cast<unsigned long long>(*dir_size));
      logger_->Debug("Current Limit size:     %llu", static_cast<unsigned long long>(limit));
      if (!DeleteOldestFile(dest)) {
        throw Exception("FolderEventHandler: unable to delete oldest file, permission problem?");
      }
      dir_size = GetDirectorySize(dest);
      if (!dir_size) {
        throw Exception("FolderEventHandler: can't properly check directory size restraints");
      }
    }
  }

  logger_->Information("Writing file %s to %s", src.c_str(), target.c_str());
  if (tavik::osa::FileUtils::CopyFile(src, target, true)) {
    logger_->Debug("Copy succeeded");
    return;
  }
  logger_->Debug("Copy failed, trying shorter filename");
  const std::string shorter = ShortenFileName(target);
  logger_->Information("Writing file %s to %s", src.c_str(), shorter.c_str());
  if (!shorter.empty() && tavik::osa::FileUtils::CopyFile(src, shorter, true)) {
    logger_->Debug("Copy succeeded");
  } else {
    logger_->Debug("Copy really failed now");
  }
}

void FolderEventHandler::PerformAction(Event& /*event*/) {
  try {
    Act();
  } catch (const tavik::osa::Exception& e) {
    logger_->Error("%s", e.what());
  } catch (...) {
    logger_->Error("FolderEventHandler: Error, unknown exception caught");
  }
}

}  // namespace tavik::hadrel::handler
