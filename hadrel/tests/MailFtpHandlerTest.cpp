// The e-mail and upload handlers' own rules, without peers: configuration
// errors, the upload program's configuration text and refused header text.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "HadrelTestSupport.h"
#include "tavik/hadrel/Event.h"
#include "tavik/hadrel/HandlerRegistry.h"
#include "tavik/hadrel/handler/EmailEventHandler.h"
#include "tavik/hadrel/handler/FtpEventHandler.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel::handler {
namespace {

using testing::LogRecorder;

TEST(FtpEventHandlerTest, ServerTextsAsTable) {
  struct Case {
    const char* server;
    bool valid;
  } cases[] = {
      {"ftp.example.com", true},   {"ftp.example.com:2121", true}, {"127.0.0.1", true},
      {"10.0.0.1:21", true},       {"[::1]", true},                {"[fe80::1]:2121", true},
      {"localhost", true},         {"", false},                    {"-oProxy", false},
      {"host name", false},        {"host;rm", false},             {"host:", false},
      {"host:0", false},           {"host:65536", false},          {"host/x", false},
      {"[::1", false},             {"[::1]x", false},              {"user@host", false},
      {"host\n", false},           {"a..b", false},                {"[]", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FtpEventHandler::IsValidServer(c.server), c.valid) << c.server;
  }
}

TEST(FtpEventHandlerTest, RemotePathUrlAndQuotedConfiguration) {
  EXPECT_EQ(FtpEventHandler::RemotePath("/", "a.jpg"), "/a.jpg");
  EXPECT_EQ(FtpEventHandler::RemotePath("", "a.jpg"), "a.jpg");
  EXPECT_EQ(FtpEventHandler::RemotePath("/upload", "a.jpg"), "/upload/a.jpg");
  EXPECT_EQ(FtpEventHandler::RemotePath("upload", "a.jpg"), "upload/a.jpg");
  EXPECT_EQ(FtpEventHandler::UploadUrl("h:21", "/up load/a#b?.jpg"),
            "ftp://h:21/%2Fup%20load/a%23b%3F.jpg");
  EXPECT_EQ(FtpEventHandler::UploadUrl("h", "up/x.jpg"), "ftp://h/up/x.jpg");
  EXPECT_EQ(FtpEventHandler::QuoteConfigValue("a \"b\" \\c;\n\t"), "\"a \\\"b\\\" \\\\c;\\n\\t\"");
}

TEST(FtpEventHandlerTest, ConfigurationNeedsTheAttachment) {
  {
    FtpEventHandler handler;
    EXPECT_THROW(handler.Configure({{"Server", "h"}}), std::exception);
  }
  {
    FtpEventHandler handler;
    try {
      handler.Configure({{"Attachment", "false"}});
      FAIL();
    } catch (const tavik::osa::Exception& e) {
      EXPECT_STREQ(e.what(), "FtpEventHandler: No file attachment wanted, what's the point then?");
    }
  }
}

TEST(EmailEventHandlerTest, HeaderTextThatBreaksTheHeaderIsNotSent) {
  LogRecorder log;
  EmailEventHandler handler;
  handler.Configure({{"To", "a@example.com\r\nBcc: other@example.com"}, {"From", "cam"}});
  Event event(Event::Data{{"eventType", "Door"}});
  // Refused before the mail program is started.
  EXPECT_THROW(handler.ComposeMessage(event), std::invalid_argument);
  handler.PerformAction(event);
  EXPECT_TRUE(log.Contains("EmailEventHandler: "));
  EXPECT_FALSE(log.Contains("Message size"));
}

TEST(EmailEventHandlerTest, BothTypesAreRegistered) {
  std::vector<std::string> names;
  HandlerRegistry::Instance().GetNamesWithFlag(0, names);
  EXPECT_NE(std::find(names.begin(), names.end(), "Email"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Ftp"), names.end());
}

}  // namespace
}  // namespace tavik::hadrel::handler
