#pragma once

#include <memory>
#include <sstream>
#include <string>

struct soap_dom_element;
struct wsnt__NotificationMessageHolderType;

namespace tavik::vorlan {
class SoapContext;
class VorlanEnv;
class VorlanTime;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif::eventing {

class WsTopic;

// One event of the web service: its topic, time, property operation and the
// source, key and data items, written as a tt:Message inside a
// wsnt:NotificationMessage. Messages are values; copies share only their
// element items (reference counted with the runtime context that owns each).
//
// Not synchronised: ToXml fills a cache, so one object belongs to one thread
// at a time; distinct copies may be used concurrently.
class Message {
 public:
  enum Operation : int { NoOperation = 0, Initialized = 1, Deleted = 2, Changed = 3 };

  Message(VorlanEnv* env, const WsTopic& topic, const VorlanTime& time);
  Message(const Message& other);
  Message& operator=(const Message& other);
  ~Message();

  const VorlanTime& GetUtcTime() const;
  const WsTopic& GetTopic() const;

  // Every setter and adder drops the cached XML text.
  Message& SetOperation(Operation operation);
  Message& AddSource(const std::string& name, const std::string& value);
  Message& AddKey(const std::string& name, const std::string& value);
  Message& AddData(const std::string& name, const std::string& value);
  // Element items take shared ownership of the element and its runtime
  // context; a null element adds a simple item with an empty value. Throws
  // "SharedDomPtr: Missing soap struct" for an element without context.
  Message& AddSource(const std::string& name, soap_dom_element* element);
  Message& AddKey(const std::string& name, soap_dom_element* element);
  Message& AddData(const std::string& name, soap_dom_element* element);
  template <class T>
  Message& AddData(const std::string& name, const T& value) {
    std::ostringstream text;
    text << std::boolalpha << value;
    return AddData(name, text.str());
  }

  // Fills the holder's Topic and Message in the reply's memory and declares
  // "tt" and "wsnt" on the reply; the caller sets the references.
  void ToNotificationMessage(const SoapContext& ctx,
                             wsnt__NotificationMessageHolderType* holder) const;
  // The message as the text of a wsnt:NotificationMessage element, made once
  // and cached. Throws when the environment holds no SOAP transport.
  std::string ToXml() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::vorlan::onvif::eventing
