#include "tavik/hadrel/handler/EmailEventHandler.h"

#include <signal.h>
#include <time.h>

#include <exception>
#include <sstream>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/cutil/base64.h"
#include "tavik/hadrel/Event.h"
#include "tavik/hadrel/HandlerRegistry.h"
#include "tavik/hadrel/ProgramRunner.h"
#include "tavik/inet/EmailMessage.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::hadrel::handler {
namespace {

std::unique_ptr<EventHandler> Create(HadrelEnv* /*env*/) {
  return std::make_unique<EmailEventHandler>();
}

const HandlerRegistrar kRegistrar({"Email", &Create, 0});

}  // namespace

EmailEventHandler::EmailEventHandler() : logger_(tavik::core::Logger::GetLogger("hadrel")) {}

EmailEventHandler::~EmailEventHandler() = default;

void EmailEventHandler::Configure(const ConfigGroup& group) {
  using tavik::core::IniFile;
  EventHandler::Configure(group);
  IniFile::TryGetValueFromGroup(to_, group, "To");
  IniFile::TryGetValueFromGroup(from_, group, "From");
  IniFile::TryGetValueFromGroup(subject_, group, "Subject");

  std::string message;
  IniFile::TryGetValueFromGroup(message, group, "Message");
  const uint32_t length = static_cast<uint32_t>(message.size());
  const uint32_t n = base64_decode_len(message.data(), length);
  // Zero-filled: the pattern ends at the first byte the decoding leaves.
  message_format_.assign(static_cast<std::size_t>(n) + 1, '\0');
  if (n > 0) {
    base64_decode(message.data(), length, message_format_.data(), n);
  }

  attach_ = IniFile::GetBoolOrDefaultFromGroup(group, "Attachment", false);
  logger_->Debug("\tThe value of _attach: %i", attach_ ? 1 : 0);
  raw_event_data_ = IniFile::GetBoolOrDefaultFromGroup(group, "RawEventData", false);
  if (!attach_) {
    return;
  }
  logger_->Debug("\tThe user wants an email attachment");
  try {
    tavik::settings::TavikSettingsClient client(
        tavik::settings::TavikSettingsClient::kSingleThreaded);
    IniFile settings;
    client.GetSettings("Video/Quickview", settings);
    std::string path;
    if (settings.HasGroup("Video/Quickview")) {
      IniFile::TryGetValueFromGroup(path, settings["Video/Quickview"], "SnapshotPath");
    }
    attachment_path_ = path;
    logger_->Debug("\tThe attachment we are using: %s", attachment_path_.c_str());
  } catch (const std::exception& e) {
    logger_->Warning("\tEmailEventHandler: %s", e.what());
  } catch (...) {
    logger_->Warning("\tEmailEventHandler: Error fetching value of SnapshotPath, not sending "
                     "attachments");
  }
  if (attachment_path_.empty()) {
    logger_->Error("\tEmailEventHandler: the user wanted an attachment, but none is found");
    attach_ = false;
  }
}

std::string EmailEventHandler::ComposeMessage(const Event& event) const {
  tavik::inet::EmailMessage mail(from_, subject_);
  mail.AddRecipient(to_, tavik::inet::EmailMessage::kTo);
  if (!message_format_.empty()) {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    std::vector<char> expanded(message_format_.size() * 10);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The pattern is the user's own setting; strftime reads no arguments.
    const std::size_t size =
        strftime(expanded.data(), expanded.size(), message_format_.data(), &local);
#pragma GCC diagnostic pop
    if (size > kMaxBody) {
      std::ostringstream notice;
      notice << "The configured email message was too long, please use less than " << kMaxBody
             << " characters";
      mail.AddContent(notice.str());
    } else {
      mail.AddContent(std::string(expanded.data(), size));
    }
  }
  if (event.HasData() && raw_event_data_) {
    std::string block = "\n";
    for (const auto& [key, value] : event.GetData()) {
      block += key + " = " + value + "\n";
    }
    mail.AddContent(block);
  }
  logger_->Debug("_attach: %i \t path: %s", attach_ ? 1 : 0, attachment_path_.c_str());
  if (attach_ && !attachment_path_.empty()) {
    logger_->Debug("Attaching the snapshot to the email");
    mail.Attach(attachment_path_);
  }
  std::ostringstream text;
  text << mail;
  return text.str();
}

void EmailEventHandler::PerformAction(Event& event) {
  try {
    logger_->Information("Sending email to %s", to_.c_str());
    const std::string text = ComposeMessage(event);
    logger_->Debug("Message size: %d", static_cast<int>(text.size()));
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
    const ProgramRunner::Result result = ProgramRunner::Run({"esmtp", "-t"}, &text);
    ProgramRunner::CheckResult(*logger_, "esmtp", result);
  } catch (const tavik::osa::Exception& e) {
    logger_->Error("%s", e.what());
  } catch (const std::exception& e) {
    // Header text refused by the message: this mail is not sent.
    logger_->Error("EmailEventHandler: %s", e.what());
  } catch (...) {
    logger_->Error("EmailEventHandler: Error, unknown exception caught");
  }
}

}  // namespace tavik::hadrel::handler
