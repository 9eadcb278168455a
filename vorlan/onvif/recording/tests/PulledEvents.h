#pragma once

// Test support: what a pull point hands out, as short texts.

#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/onvif/eventing/IMessageListConsumer.h"
#include "tavik/vorlan/onvif/eventing/Message.h"

namespace tavik::vorlan::test {

using onvif::eventing::Message;

// One pulled message as "<topic's last part(s)> <operation> name=value ...",
// element items by name alone.
inline std::string Summary(const Message& message) {
  const std::string xml = message.ToXml();
  std::smatch m;
  std::string out;
  if (std::regex_search(xml, m, std::regex("tns1:Recording(?:Config|History)/([A-Za-z/]+)<")))
    out = m[1];
  if (std::regex_search(xml, m, std::regex("PropertyOperation=\"(\\w+)\"")))
    out += " " + m[1].str();
  static const std::regex kItem(
      "<tt:(SimpleItem|ElementItem) Name=\"(\\w+)\"(?: Value=\"([^\"]*)\")?");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), kItem); it != std::sregex_iterator();
       ++it) {
    out += " " + (*it)[2].str();
    if ((*it)[1] == "SimpleItem")
      out += "=" + (*it)[3].str();
  }
  return out;
}

struct Pulled {
  std::mutex mutex;
  std::vector<std::string> summaries;
  std::vector<std::string> xml;
};

class Collect : public onvif::eventing::IMessageListConsumer {
 public:
  explicit Collect(std::shared_ptr<Pulled> pulled) : pulled_(std::move(pulled)) {}
  void OnMessageList(const std::vector<Message>& messages, const VorlanTime&,
                     const VorlanTime&) override {
    std::lock_guard<std::mutex> lock(pulled_->mutex);
    for (const Message& m : messages) {
      pulled_->summaries.push_back(Summary(m));
      pulled_->xml.push_back(m.ToXml());
    }
  }

 private:
  std::shared_ptr<Pulled> pulled_;
};

}  // namespace tavik::vorlan::test
