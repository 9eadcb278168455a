#pragma once

#include <string>
#include <vector>

#include "tavik/hadrel/EventHandler.h"

namespace tavik::core {
class Logger;
}

namespace tavik::hadrel::handler {

// The handler type "Ftp": uploads the current snapshot picture to an FTP
// server under a name made from a local-time pattern ("DestName") in the
// remote directory "BasePath".
//
// The upload program (curl) reads its whole configuration, the account's
// password included, from its standard input, so no credential appears on a
// command line; the password is never logged.
//
// Fields do not change after Configure.
class FtpEventHandler : public EventHandler {
 public:
  static constexpr const char* kDefaultLocalFile = "/tmp/snapshot/img2.jpg";

  FtpEventHandler();
  ~FtpEventHandler() override;

  // Throws when "Attachment" is absent, not a boolean or false.
  void Configure(const ConfigGroup& group) override;
  bool IsConfigured() const override { return true; }
  // Never throws.
  void PerformAction(Event& event) override;

  const std::string& base_path() const { return base_path_; }
  const std::string& local_file() const { return local_file_; }

  // The remote path for the name under the base path.
  static std::string RemotePath(const std::string& base_path, const std::string& remote_name);
  // Whether the text is a host name, an IPv4 address or a bracketed IPv6
  // address, each with an optional ":port".
  static bool IsValidServer(const std::string& server);
  // The text in the upload program's quoted configuration form.
  static std::string QuoteConfigValue(const std::string& text);
  // The upload URL: "ftp://" server, then the remote path percent-encoded,
  // a leading "/" as "%2F".
  static std::string UploadUrl(const std::string& server, const std::string& remote_path);
  // The upload program's configuration for one upload.
  std::string UploadConfig(const std::string& remote_path) const;

 private:
  tavik::core::Logger* logger_;
  std::string user_name_;
  std::string password_;
  std::string dest_name_;
  std::string local_file_;
  std::string base_path_;
  std::string server_;
};

}  // namespace tavik::hadrel::handler
