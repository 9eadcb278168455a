#pragma once

#include <string>
#include <vector>

#include "tavik/hadrel/EventHandler.h"

namespace tavik::core {
class Logger;
}

namespace tavik::hadrel::handler {

// The handler type "Email": mails the event through the mail transfer
// program ("esmtp -t", recipients from the headers). The body is a local-time
// pattern (setting "Message", Base64), optionally followed by the event's
// key/value pairs; the current snapshot picture may be attached.
//
// The mail server and account are the mail program's own configuration (the
// daemon user's ~/.esmtprc); no mail credential passes through this daemon.
//
// Fields do not change after Configure.
class EmailEventHandler : public EventHandler {
 public:
  static constexpr std::size_t kMaxBody = 5000;

  EmailEventHandler();
  ~EmailEventHandler() override;

  void Configure(const ConfigGroup& group) override;
  bool IsConfigured() const override { return true; }
  // Never throws.
  void PerformAction(Event& event) override;

  // The whole message text for the event, as handed to the mail program.
  // Throws std::invalid_argument for header text that would break the
  // header block.
  std::string ComposeMessage(const Event& event) const;

 private:
  tavik::core::Logger* logger_;
  std::string from_;
  std::string to_;
  std::string subject_;
  std::vector<char> message_format_;
  bool attach_ = false;
  std::string attachment_path_;
  bool raw_event_data_ = false;
};

}  // namespace tavik::hadrel::handler
