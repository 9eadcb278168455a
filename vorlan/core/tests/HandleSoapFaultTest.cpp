#include "tavik/vorlan/HandleSoapFault.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "soapH.h"
#include "tavik/core/ILogAppender.h"
#include "tavik/core/Logger.h"

namespace tavik::vorlan {
namespace {

using tavik::core::ILogAppender;
using tavik::core::Logger;

class CapturingAppender : public ILogAppender {
 public:
  void AppendV(Logger::LogLevel level, const char*, const char*, const char* format,
               va_list args) const override {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, args);
    lines.push_back(buf);
    levels.push_back(level);
  }
  mutable std::vector<std::string> lines;
  mutable std::vector<Logger::LogLevel> levels;
};

// A request context of either SOAP version whose fault is written to memory.
class HandleSoapFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger_.SetLevel(Logger::kTrace);
    soap_ = soap_new();
  }
  void TearDown() override {
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  void UseVersion(int version) {
    soap_set_version(soap_, version);
    soap_->version = static_cast<short>(version);
  }
  // The fault as the runtime sends it, from the envelope on.
  std::string Sent() {
    std::ostringstream out;
    soap_->os = &out;
    soap_send_fault(soap_);
    soap_->os = nullptr;
    const std::string s = out.str();
    const auto at = s.find("<SOAP-ENV:Envelope");
    return at == std::string::npos ? s : s.substr(at);
  }
  template <typename E>
  int Run(const E& e) {
    return HandleSoapFault(soap_, &logger_, e).Execute();
  }

  CapturingAppender appender_;
  Logger logger_{"fault-test", &appender_};
  soap* soap_ = nullptr;
};

TEST_F(HandleSoapFaultTest, NestedSubcodeOverSoap12) {
  UseVersion(2);
  EXPECT_NE(Run(Fault::Generate(Fault::InvalidAlarmToken)), SOAP_OK);
  ASSERT_EQ(appender_.lines.size(), 1u);
  EXPECT_EQ(appender_.lines[0],
            "Client fault: Argument Value Invalid (ter:InvalidArgVal) (ter:AlarmToken)");
  EXPECT_EQ(appender_.levels[0], Logger::kError);
  const std::string xml = Sent();
  EXPECT_NE(xml.find("<SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>"
                     "<SOAP-ENV:Subcode><SOAP-ENV:Value>ter:InvalidArgVal</SOAP-ENV:Value>"
                     "<SOAP-ENV:Subcode><SOAP-ENV:Value>ter:AlarmToken</SOAP-ENV:Value>"
                     "</SOAP-ENV:Subcode></SOAP-ENV:Subcode></SOAP-ENV:Code>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<SOAP-ENV:Text xml:lang=\"en\">Argument Value Invalid</SOAP-ENV:Text>"),
            std::string::npos)
      << xml;
}

TEST_F(HandleSoapFaultTest, Soap11CarriesOnlyCodeAndReason) {
  UseVersion(1);
  Run(Fault::Generate(Fault::InvalidAlarmToken));
  const std::string xml = Sent();
  EXPECT_NE(xml.find("<faultcode>SOAP-ENV:Client</faultcode>"
                     "<faultstring>Argument Value Invalid</faultstring>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("ter:"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("Subcode"), std::string::npos) << xml;
}

TEST_F(HandleSoapFaultTest, SecondSubcodeWithoutFirst) {
  UseVersion(2);
  Run(ClientFaultException("bad", "", "ter:Second"));
  EXPECT_EQ(appender_.lines.at(0), "Client fault: bad () (ter:Second)");
  const std::string xml = Sent();
  // The first-level record stays empty; the nested one holds the second subcode.
  EXPECT_NE(xml.find("<SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value><SOAP-ENV:Subcode>"
                     "<SOAP-ENV:Subcode><SOAP-ENV:Value>ter:Second</SOAP-ENV:Value>"),
            std::string::npos)
      << xml;
}

TEST_F(HandleSoapFaultTest, OtherExceptionsBecomeReceiverFaults) {
  UseVersion(2);
  Run(std::runtime_error("disk on fire"));
  EXPECT_EQ(appender_.lines.at(0), "An exception occurred: disk on fire");
  std::string xml = Sent();
  EXPECT_NE(xml.find("SOAP-ENV:Receiver"), std::string::npos) << xml;
  EXPECT_NE(xml.find(">disk on fire<"), std::string::npos) << xml;

  soap_end(soap_);
  try {
    throw 42;
  } catch (...) {
    HandleSoapFault(soap_, &logger_).Execute();
  }
  EXPECT_EQ(appender_.lines.at(1), "An exception occurred: Unknown exception");
  xml = Sent();
  EXPECT_NE(xml.find(">Unknown exception<"), std::string::npos) << xml;
}

TEST_F(HandleSoapFaultTest, ReasonOutlivesTheException) {
  UseVersion(1);
  {
    const ServerFaultException e(std::string(100, 'r'), Fault::kActionSubcode);
    Run(e);
  }
  std::string(200, 'x');  // reuse the freed memory
  EXPECT_NE(Sent().find("<faultstring>" + std::string(100, 'r') + "</faultstring>"),
            std::string::npos);
  EXPECT_EQ(appender_.lines.at(0), "Server fault: " + std::string(100, 'r') + " (ter:Action)");
}

TEST_F(HandleSoapFaultTest, RowsWithoutSubcodeAndWithoutLogger) {
  UseVersion(2);
  EXPECT_NE(HandleSoapFault(soap_, nullptr, Fault::Generate(Fault::NullRequest)).Execute(),
            SOAP_OK);
  const std::string xml = Sent();
  EXPECT_EQ(xml.find("Subcode"), std::string::npos) << xml;
  EXPECT_NE(xml.find(">Request is NULL<"), std::string::npos) << xml;
}

}  // namespace
}  // namespace tavik::vorlan

#include "tavik/vorlan/SoapCommand.h"

namespace tavik::vorlan {
namespace {

class ThrowingCommand : public SoapCommand {
 public:
  ThrowingCommand(struct soap* s, int mode)
      : SoapCommand("AudioInputRtsp:Throw", s, "AudioInputRtsp"), mode_(mode) {}

 protected:
  int DoExecute() override {
    switch (mode_) {
      case 0:
        return SOAP_OK;
      case 1:
        return 7;
      case 2:
        throw Fault::Generate(Fault::InvalidArgValText, "bad port");
      case 3:
        throw std::runtime_error("oops");
      default:
        throw 1;
    }
  }

 private:
  int mode_;
};

TEST(SoapCommand, StatusPassesAndExceptionsBecomeFaults) {
  soap* s = soap_new();
  soap_set_version(s, 2);
  EXPECT_EQ(ThrowingCommand(s, 0).Execute(), SOAP_OK);
  EXPECT_EQ(ThrowingCommand(s, 1).Execute(), 7);
  EXPECT_EQ(s->fault, nullptr);  // a plain status builds no fault
  for (int mode : {2, 3, 4}) {
    EXPECT_EQ(ThrowingCommand(s, mode).Execute(), SOAP_FAULT) << mode;
    ASSERT_NE(s->fault, nullptr);
  }
  EXPECT_STREQ(*soap_faultstring(s), "Unknown exception");
  // The reply declares the service's namespace beside the SOAP 1.2 envelope.
  ASSERT_NE(s->namespaces, namespaces);
  bool service = false;
  for (const Namespace* n = s->namespaces; n->id; ++n)
    service = service || std::string(n->id) == "AudioInputRtsp";
  EXPECT_TRUE(service);
  EXPECT_STREQ(s->namespaces[0].ns, "http://www.w3.org/2003/05/soap-envelope");
  soap_destroy(s);
  soap_end(s);
  soap_free(s);
}

}  // namespace
}  // namespace tavik::vorlan
