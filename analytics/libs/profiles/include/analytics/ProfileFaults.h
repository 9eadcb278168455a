#pragma once

#include <exception>
#include <string>

namespace analytics {

// The request itself is wrong (an unknown profile id, an unsupported
// behaviour, a bad name, a limit reached). The SOAP service answers it as a
// fault of the sender with what() as the text.
class ClientFault : public std::exception {
 public:
  ClientFault() = default;
  explicit ClientFault(const char* message) : m_message(message) {}
  ClientFault(const ClientFault&) = default;
  ClientFault& operator=(const ClientFault&) = default;
  ~ClientFault() override;
  const char* what() const noexcept override { return m_message.c_str(); }

 private:
  std::string m_message;
};

// The system cannot carry out a valid request ("Internal Error", "No enough
// resource to run profile"): a fault of the receiver.
class AnalyticsFault : public std::exception {
 public:
  AnalyticsFault() = default;
  explicit AnalyticsFault(const char* message) : m_message(message) {}
  AnalyticsFault(const AnalyticsFault&) = default;
  AnalyticsFault& operator=(const AnalyticsFault&) = default;
  ~AnalyticsFault() override;
  const char* what() const noexcept override { return m_message.c_str(); }

 private:
  std::string m_message;
};

}  // namespace analytics
