#include "tavik/gatrol/client/GatrolXml.h"

#include <gtest/gtest.h>

#include <string>

#include "gatrol/gatrol.h"

namespace tavik::gatrol::client {
namespace {

const char kHeader[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" xmlns:wsse="urn:wsse">
  <s:Header>
    <wsse:Security s:mustUnderstand="1">
      <wsse:UsernameToken wsu:Id="t1">
        <wsse:Username>admin</wsse:Username>
        <wsse:Password Type="urn:PasswordDigest">q83vEjj3pdnGM6qYBwP+2SP9yr8=</wsse:Password>
        <wsse:Nonce EncodingType="urn:Base64Binary">MTIzNDU2Nzg5MGFiY2RlZg==</wsse:Nonce>
        <wsu:Created>2024-01-01T00:00:00Z</wsu:Created>
      </wsse:UsernameToken>
    </wsse:Security>
  </s:Header>)";

struct Outcome {
  bool stopped;
  int result;
  std::string user, password, type, nonce, created;
};

std::string Text(const char* s) {
  return s == nullptr ? "<null>" : s;
}

Outcome Read(const std::string& body, bool byte_by_byte) {
  GatrolXml reader;
  bool stopped = false;
  if (byte_by_byte) {
    for (char c : body)
      stopped = reader.Parse(&c, 1);
  } else {
    stopped = reader.Parse(body.data(), static_cast<unsigned>(body.size()));
  }
  return {stopped,
          reader.GetResult(),
          Text(reader.GetUsername()),
          Text(reader.GetPassword()),
          Text(reader.GetType()),
          Text(reader.GetNonce()),
          Text(reader.GetCreated())};
}

TEST(GatrolXmlTest, ReadsTheUsernameTokenAndStopsAfterSecurity) {
  // What follows the Security end tag is never read, however broken.
  const std::string body = std::string(kHeader) + "<<<garbage";
  for (bool byte_by_byte : {false, true}) {
    SCOPED_TRACE(byte_by_byte);
    const Outcome o = Read(body, byte_by_byte);
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.user, "admin");
    EXPECT_EQ(o.password, "q83vEjj3pdnGM6qYBwP+2SP9yr8=");
    EXPECT_EQ(o.type, "urn:PasswordDigest");
    EXPECT_EQ(o.nonce, "MTIzNDU2Nzg5MGFiY2RlZg==");
    EXPECT_EQ(o.created, "2024-01-01T00:00:00Z");
  }
}

TEST(GatrolXmlTest, EdgeCases) {
  const struct {
    const char* what;
    std::string body;
    bool stopped;
    int result;
    const char* user;
    const char* password;
  } kCases[] = {
      {"no header", "<Envelope><Body><x>1</x></Body></Envelope>", false, 2, "<null>", "<null>"},
      {"self-closing Security", "<Envelope><Header><Security/>", true, 0, "<null>", "<null>"},
      {"no prefixes",
       "<Envelope><Header><Security><UsernameToken><Username>u</Username>"
       "</UsernameToken></Security>",
       true, 0, "u", "<null>"},
      {"any prefix",
       "<a:Envelope><b:Header><c:Security><d:UsernameToken><e:Password>p"
       "</e:Password></d:UsernameToken></c:Security>",
       true, 0, "<null>", "p"},
      {"declaration ending in ?>", "<?xml?><Envelope><Header><Security/>", true, 0, "<null>",
       "<null>"},
      {"declaration ending in >", "<?xml><Envelope>", true, 2, "<null>", "<null>"},
      {"declaration with /", "<?xml/><Envelope>", true, 2, "<null>", "<null>"},
      {"second user name",
       "<Envelope><Header><Security><UsernameToken><Username>a</Username>"
       "<Username>b</Username>",
       true, 1, "a", "<null>"},
      {"single quotes on Envelope", "<Envelope a='1'><Header><Security/>", true, 2, "<null>",
       "<null>"},
      {"single quotes on Password",
       "<Envelope><Header><Security><UsernameToken><Password Type='t'>p</Password>", true, 1,
       "<null>", "<null>"},
      {"single quotes in skip mode", "<Envelope><Header x='1'><Security/>", true, 0, "<null>",
       "<null>"},
      {"blank before >",
       "<Envelope ><Header ><Security ><UsernameToken ><Username >u </Username>"
       "</UsernameToken></Security>",
       true, 0, "u", "<null>"},
      {"entity kept",
       "<Envelope><Header><Security><UsernameToken><Username>a&amp;b</Username>"
       "</UsernameToken></Security>",
       true, 0, "a&amp;b", "<null>"},
      {"end tag of another prefix stays open",
       "<Envelope><Header><w:Security><UsernameToken><Username>u</Username></UsernameToken>"
       "</x:Security><Tail>",
       false, 1, "u", "<null>"},
      {"not a tag", "hello", true, 2, "<null>", "<null>"},
      {"empty local name", "<Envelope><a:>", true, 2, "<null>", "<null>"},
      {"/ without >", "<Envelope/x>", true, 2, "<null>", "<null>"},
      {"close with nothing open", "<Envelope></Envelope></Envelope>", true, 2, "<null>", "<null>"},
      {"name beyond the window", "<" + std::string(300, 'n') + ">", true, 2, "<null>", "<null>"},
      {"text beyond the window",
       "<Envelope><Header><Security><UsernameToken><Username>" + std::string(300, 'u'), true, 1,
       "<null>", "<null>"},
      {"attribute without value", "<Envelope a ><Header>", true, 2, "<null>", "<null>"},
  };
  for (const auto& c : kCases) {
    for (bool byte_by_byte : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (byte_by_byte ? " (bytes)" : ""));
      const Outcome o = Read(c.body, byte_by_byte);
      EXPECT_EQ(o.stopped, c.stopped);
      EXPECT_EQ(o.result, c.result);
      EXPECT_EQ(o.user, c.user);
      EXPECT_EQ(o.password, c.password);
    }
  }
}

TEST(GatrolXmlTest, WhitespaceIsBoundedOnlyWithinOnePiece) {
  const std::string body = std::string(257, ' ') + "<Envelope>";
  EXPECT_TRUE(Read(body, false).stopped);
  // Fed piece by piece, whitespace never piles up.
  EXPECT_FALSE(Read(body, true).stopped);
}

TEST(GatrolXmlTest, FunctionsFollowTheReader) {
  void* reader = gatrol_xml_create();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(gatrol_xml_parse(reader, nullptr, 5), -1);
  EXPECT_EQ(gatrol_xml_parse(reader, "<", 0), -1);
  EXPECT_EQ(gatrol_xml_result(reader), 2);
  EXPECT_EQ(gatrol_xml_parse(reader, kHeader, sizeof kHeader - 1), 0);
  EXPECT_EQ(gatrol_xml_result(reader), 0);
  EXPECT_STREQ(gatrol_xml_username(reader), "admin");
  EXPECT_STREQ(gatrol_xml_type(reader), "urn:PasswordDigest");
  EXPECT_EQ(gatrol_xml_parse(reader, nullptr, 0), 0);
  EXPECT_EQ(gatrol_xml_parse(reader, "<x>", 3), 0);
  gatrol_xml_destroy(reader);
  gatrol_xml_destroy(nullptr);
}

}  // namespace
}  // namespace tavik::gatrol::client
