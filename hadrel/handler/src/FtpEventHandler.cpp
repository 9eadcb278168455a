#include "tavik/hadrel/handler/FtpEventHandler.h"

#include <cctype>
#include <cstdio>
#include <exception>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/hadrel/Event.h"
#include "tavik/hadrel/HandlerRegistry.h"
#include "tavik/hadrel/ProgramRunner.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/PathUtils.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::hadrel::handler {
namespace {

std::unique_ptr<EventHandler> Create(HadrelEnv* /*env*/) {
  return std::make_unique<FtpEventHandler>();
}

const HandlerRegistrar kRegistrar({"Ftp", &Create, 0});

bool IsHostName(const std::string& host) {
  if (host.empty() || host.size() > 253) {
    return false;
  }
  std::size_t label = 0;
  for (std::size_t i = 0; i < host.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    if (c == '.') {
      if (label == 0 || host[i - 1] == '-') {
        return false;
      }
      label = 0;
      continue;
    }
    if (!std::isalnum(c) && c != '-') {
      return false;
    }
    if (c == '-' && label == 0) {
      return false;
    }
    if (++label > 63) {
      return false;
    }
  }
  return host.back() != '-';
}

bool IsPort(const std::string& text) {
  if (text.empty() || text.size() > 5) {
    return false;
  }
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  const int port = std::stoi(text);
  return port > 0 && port <= 65535;
}

}  // namespace

FtpEventHandler::FtpEventHandler() : logger_(tavik::core::Logger::GetLogger("hadrel")) {}

FtpEventHandler::~FtpEventHandler() = default;

void FtpEventHandler::Configure(const ConfigGroup& group) {
  using tavik::core::IniFile;
  EventHandler::Configure(group);
  IniFile::TryGetValueFromGroup(dest_name_, group, "DestName");
  IniFile::TryGetValueFromGroup(server_, group, "Server");
  IniFile::TryGetValueFromGroup(base_path_, group, "BasePath");
  IniFile::TryGetValueFromGroup(user_name_, group, "Username");
  IniFile::TryGetValueFromGroup(password_, group, "Password");
  if (!IniFile::GetBoolFromGroup(group, "Attachment")) {
    throw tavik::osa::Exception("FtpEventHandler: No file attachment wanted, what's the point then?");
  }
  try {
    tavik::settings::TavikSettingsClient client(
        tavik::settings::TavikSettingsClient::kSingleThreaded);
    IniFile settings;
    client.GetSettings("Video/Quickview", settings);
    std::string path;
    if (settings.HasGroup("Video/Quickview")) {
      IniFile::TryGetValueFromGroup(path, settings["Video/Quickview"], "SnapshotPath");
    }
    local_file_ = path;
  } catch (const std::exception& e) {
    logger_->Warning("\tFtpEventHandler: %s", e.what());
  } catch (...) {
    logger_->Warning("\tFtpEventHandler: Error fetching value of SnapshotPath");
  }
  if (local_file_.empty()) {
    logger_->Error("\tNo source file path found, using default");
    local_file_ = kDefaultLocalFile;
  }
  logger_->Debug("\tThe file we are copying: %s", local_file_.c_str());
  std::string base = tavik::osa::PathUtils::RealPath(base_path_);
  if (base.empty()) {
    logger_->Warning("\tNo destination path found, using default");
    base = "/";
  }
  base_path_ = base;
}

std::string FtpEventHandler::RemotePath(const std::string& base_path,
                                        const std::string& remote_name) {
  if (base_path.empty() || base_path == "/") {
    return base_path + remote_name;
  }
  return base_path + "/" + remote_name;
}

bool FtpEventHandler::IsValidServer(const std::string& server) {
  if (!server.empty() && server[0] == '[') {
    const std::size_t close = server.find(']');
    if (close == std::string::npos || close < 3) {
      return false;
    }
    for (std::size_t i = 1; i < close; ++i) {
      const unsigned char c = static_cast<unsigned char>(server[i]);
      if (!std::isxdigit(c) && c != ':' && c != '.') {
        return false;
      }
    }
    const std::string rest = server.substr(close + 1);
    return rest.empty() || (rest[0] == ':' && IsPort(rest.substr(1)));
  }
  const std::size_t colon = server.find(':');
  if (colon == std::string::npos) {
    return IsHostName(server);
  }
  return IsHostName(server.substr(0, colon)) && IsPort(server.substr(colon + 1));
}

std::string FtpEventHandler::QuoteConfigValue(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\v': out += "\\v"; break;
      default: out += c; break;
    }
  }
  out += '"';
  return out;
}

std::string FtpEventHandler::UploadUrl(const std::string& server, const std::string& remote_path) {
  std::string url = "ftp://" + server + "/";
  for (std::size_t i = 0; i < remote_path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(remote_path[i]);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || (c == '/' && i > 0)) {
      url += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      url += hex;
    }
  }
  return url;
}

std::string FtpEventHandler::UploadConfig(const std::string& remote_path) const {
  return "url = " + QuoteConfigValue(UploadUrl(server_, remote_path)) + "\n" +
         "ftp-method = \"nocwd\"\n" + "user = " + QuoteConfigValue(user_name_ + ":" + password_) +
         "\n" + "upload-file = " + QuoteConfigValue(local_file_) + "\n";
}

void FtpEventHandler::PerformAction(Event& /*event*/) {
  try {
    const std::string remote_name = tavik::osa::PathUtils::FormatFileName(dest_name_);
    if (remote_name.empty()) {
      throw tavik::osa::Exception("FtpEventHandler: Illegal filename");
    }
    const std::string remote_path = RemotePath(base_path_, remote_name);
    logger_->Debug("FTP transaction info:");
    logger_->Debug("\tRemote server    %s", server_.c_str());
    logger_->Debug("\tUsername         %s", user_name_.c_str());
    logger_->Debug("\tLocal Filename   %s", local_file_.c_str());
    logger_->Debug("\tRemote Path      %s", base_path_.c_str());
    logger_->Debug("\tRemote Filename  %s", remote_name.c_str());
    logger_->Debug("\tRemote fullpath  %s", remote_path.c_str());
    if (!IsValidServer(server_)) {
      throw tavik::osa::Exception("FtpEventHandler: Illegal server");
    }
    logger_->Debug("\t FTPEventHandler::PerformAction Starting FTP command now");
    const std::string config = UploadConfig(remote_path);
    const ProgramRunner::Result result = ProgramRunner::Run(
        {"curl", "-q", "--silent", "--show-error", "--config", "-"}, &config);
    ProgramRunner::CheckResult(*logger_, "curl", result);
    logger_->Debug("\t FTPEventHandler::PerformAction Finished FTP command now");
  } catch (const tavik::osa::Exception& e) {
    logger_->Error("%s", e.what());
  } catch (...) {
    logger_->Error("FtpEventHandler: Error, unknown exception caught");
  }
}

}  // namespace tavik::hadrel::handler
