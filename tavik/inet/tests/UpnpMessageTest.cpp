#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "tavik/inet/HttpFormatter.h"
#include "tavik/inet/HttpParser.h"
#include "tavik/inet/ParserException.h"
#include "tavik/inet/UpnpRequest.h"
#include "tavik/inet/UpnpResponse.h"

namespace tavik::inet {
namespace {

template <typename Message>
std::string Write(const Message& message) {
  std::ostringstream out;
  out << message;
  return out.str();
}

template <typename Message>
void Read(const std::string& datagram, Message& message) {
  std::istringstream in(datagram);
  in >> message;
}

std::string ExceptionText(const std::function<void()>& f) {
  try {
    f();
  } catch (const ParserException& e) {
    return e.what();
  }
  return "no exception";
}

TEST(UpnpRequestTest, StartsAsUnknownRequestToTheMulticastGroup) {
  UpnpRequest r;
  EXPECT_EQ(r.GetMethod(), UpnpRequest::kUnknownUpnp);
  EXPECT_EQ(r.GetMethodName(), "UNKNOWN");
  EXPECT_EQ(r.GetPath(), "*");
  EXPECT_EQ(r.GetProtocol(), "HTTP/1.1");
  EXPECT_STREQ(r.GetDest().GetAddr(), "239.255.255.250");
  EXPECT_EQ(r.GetDest().GetPort(), 1900);
  EXPECT_STREQ(r.GetSource().GetAddr(), "0.0.0.0");
  EXPECT_EQ(r.GetSource().GetPort(), 0);
  EXPECT_EQ(Write(r), "UNKNOWN * HTTP/1.1\r\n\r\n");
}

TEST(UpnpRequestTest, WritesHeadersInNameOrderWhateverTheSetterOrder) {
  UpnpRequest r;
  r.SetMethod(UpnpRequest::kNotify);
  r.SetNTS("ssdp:alive");
  r.SetHost("239.255.255.250:1900");
  r.SetCatchControl("max-age=1800");
  EXPECT_EQ(Write(r),
            "NOTIFY * HTTP/1.1\r\nCACHE-CONTROL: max-age=1800\r\nHOST: 239.255.255.250:1900\r\n"
            "NTS: ssdp:alive\r\n\r\n");

  r.SetUSN("uuid:1::upnp:rootdevice");
  r.SetServer("Linux/3.4 UPnP/1.0 cam/1.0");
  r.SetNT("upnp:rootdevice");
  r.SetLocation("http://10.0.0.2:49152/desc.xml");
  r.SetHeader("OPT", "x");
  r.SetMAN("\"ssdp:discover\"");
  r.SetMX(2);
  r.SetST("ssdp:all");
  EXPECT_EQ(Write(r),
            "NOTIFY * HTTP/1.1\r\n"
            "CACHE-CONTROL: max-age=1800\r\n"
            "HOST: 239.255.255.250:1900\r\n"
            "LOCATION: http://10.0.0.2:49152/desc.xml\r\n"
            "MAN: \"ssdp:discover\"\r\n"
            "MX: 2\r\n"
            "NT: upnp:rootdevice\r\n"
            "NTS: ssdp:alive\r\n"
            "OPT: x\r\n"
            "SERVER: Linux/3.4 UPnP/1.0 cam/1.0\r\n"
            "ST: ssdp:all\r\n"
            "USN: uuid:1::upnp:rootdevice\r\n"
            "\r\n");
}

TEST(UpnpRequestTest, AcceptsOnlyNotifyAndSearchMethodNames) {
  const struct {
    const char* name;
    unsigned int code;
    const char* written;
  } kCases[] = {
      {"M-SEARCH", UpnpRequest::kMSearch, "M-SEARCH"},
      {"m-search", UpnpRequest::kMSearch, "M-SEARCH"},
      {"notify", UpnpRequest::kNotify, "NOTIFY"},
      {"NoTiFy", UpnpRequest::kNotify, "NOTIFY"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    UpnpRequest r;
    r.SetMethodName(c.name);
    EXPECT_EQ(r.GetMethod(), c.code);
    EXPECT_EQ(r.GetMethodName(), c.written);
  }
  for (const char* bad : {"GET", "SUBSCRIBE", "", "M-SEARCH "}) {
    SCOPED_TRACE(bad);
    UpnpRequest r;
    r.SetMethod(UpnpRequest::kNotify);
    EXPECT_EQ(ExceptionText([&] { r.SetMethodName(bad); }), "Invalid Method");
    EXPECT_EQ(r.GetMethod(), UpnpRequest::kNotify);
  }
  UpnpRequest r;
  r.SetMethod(HttpRequest::kGet);
  EXPECT_EQ(r.GetMethod(), HttpRequest::kGet);
  EXPECT_EQ(r.GetMethodName(), "UNKNOWN");
}

TEST(UpnpRequestTest, ReadsMxAsNumber) {
  UpnpRequest r;
  EXPECT_EQ(r.GetMX(), -1);
  r.SetMX(3);
  EXPECT_STREQ(r.GetHeader("MX"), "3");
  EXPECT_EQ(r.GetMX(), 3);
  r.SetHeader("mx", "abc");
  EXPECT_EQ(r.GetMX(), 0);
  r.SetHeader("MX", "5 seconds");
  EXPECT_EQ(r.GetMX(), 5);
  r.SetMX(-2);
  EXPECT_STREQ(r.GetHeader("MX"), "-2");
}

TEST(UpnpRequestTest, ParsesSearchDatagram) {
  UpnpRequest r;
  Read(
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
      "MX: 3\r\nST: urn:schemas-upnp-org:device:Basic:1\r\nUSER-AGENT: x\r\n\r\n",
      r);
  EXPECT_EQ(r.GetMethod(), UpnpRequest::kMSearch);
  EXPECT_EQ(r.GetPath(), "*");
  EXPECT_STREQ(r.GetMAN(), "\"ssdp:discover\"");
  EXPECT_EQ(r.GetMX(), 3);
  EXPECT_STREQ(r.GetST(), "urn:schemas-upnp-org:device:Basic:1");
  EXPECT_STREQ(r.GetHost(), "239.255.255.250:1900");
  EXPECT_STREQ(r.GetHeader("User-Agent"), "x");
  EXPECT_EQ(r.GetNT(), nullptr);
  EXPECT_EQ(r.GetNTS(), nullptr);
  EXPECT_EQ(r.GetUSN(), nullptr);
  EXPECT_EQ(r.GetServer(), nullptr);
  EXPECT_EQ(r.GetLocation(), nullptr);
  EXPECT_EQ(r.GetCatchControl(), nullptr);
}

TEST(UpnpRequestTest, RefusesDatagramsOfOtherMethods) {
  UpnpRequest r;
  EXPECT_EQ(ExceptionText([&] { Read("GET / HTTP/1.1\r\nHost: h\r\n\r\n", r); }), "Invalid Method");
  EXPECT_EQ(r.GetMethod(), UpnpRequest::kUnknownUpnp);
}

TEST(UpnpRequestTest, WrittenNotifyReadsBack) {
  UpnpRequest sent;
  sent.SetMethod(UpnpRequest::kNotify);
  sent.SetHost("239.255.255.250:1900");
  sent.SetCatchControl("max-age=1800");
  sent.SetLocation("http://10.0.0.2:49152/desc.xml");
  sent.SetNT("upnp:rootdevice");
  sent.SetNTS("ssdp:byebye");
  sent.SetServer("Linux UPnP/1.0");
  sent.SetUSN("uuid:abc::upnp:rootdevice");
  UpnpRequest got;
  Read(Write(sent), got);
  EXPECT_EQ(got.GetMethod(), UpnpRequest::kNotify);
  EXPECT_EQ(Write(got), Write(sent));
}

TEST(UpnpRequestTest, CopiesKeepTheSsdpCode) {
  UpnpRequest r;
  r.SetMethod(UpnpRequest::kMSearch);
  r.SetST("ssdp:all");
  UpnpRequest copy(r);
  EXPECT_EQ(copy.GetMethod(), UpnpRequest::kMSearch);
  UpnpRequest assigned;
  assigned = r;
  EXPECT_EQ(assigned.GetMethod(), UpnpRequest::kMSearch);
  UpnpRequest through_base;
  static_cast<HttpRequestBase&>(through_base) = r;
  EXPECT_EQ(through_base.GetMethod(), UpnpRequest::kMSearch);
  EXPECT_STREQ(through_base.GetST(), "ssdp:all");
  EXPECT_EQ(Write(through_base), Write(r));
}

TEST(UpnpRequestTest, RefusesNullAndOversizedValues) {
  UpnpRequest r;
  EXPECT_THROW(r.SetST(nullptr), ParserException);
  EXPECT_EQ(r.GetST(), nullptr);
  EXPECT_EQ(ExceptionText([&] { r.SetUSN(std::string(4097, 'u').c_str()); }), "BadRequest");
  EXPECT_EQ(r.GetUSN(), nullptr);
  r.SetUSN(std::string(4096, 'u').c_str());
  EXPECT_EQ(std::string(r.GetUSN()).size(), 4096u);
  UpnpResponse resp;
  EXPECT_THROW(resp.SetLocation(nullptr), ParserException);
  EXPECT_EQ(resp.GetLocation(), nullptr);
}

TEST(UpnpResponseTest, WritesSearchAnswer) {
  UpnpResponse r;
  EXPECT_EQ(Write(r), "HTTP/1.1 503 Service Unavailable\r\n\r\n");
  r.SetCode(200);
  r.SetUSN("uuid:abc::upnp:rootdevice");
  r.SetST("upnp:rootdevice");
  r.SetServer("Linux UPnP/1.0");
  r.SetLocation("http://10.0.0.2:49152/desc.xml");
  r.SetHeader("EXT", "");
  r.SetCatchControl("max-age=1800");
  EXPECT_EQ(Write(r),
            "HTTP/1.1 200 OK\r\n"
            "CACHE-CONTROL: max-age=1800\r\n"
            "EXT: \r\n"
            "LOCATION: http://10.0.0.2:49152/desc.xml\r\n"
            "SERVER: Linux UPnP/1.0\r\n"
            "ST: upnp:rootdevice\r\n"
            "USN: uuid:abc::upnp:rootdevice\r\n"
            "\r\n");
}

TEST(UpnpResponseTest, ParsesSearchAnswerDatagram) {
  UpnpResponse r;
  Read(
      "HTTP/1.1 200 OK\r\nCache-Control: max-age=120\r\nEXT:\r\n"
      "Location: http://10.0.0.9/d.xml\r\nServer: s\r\nST: ssdp:all\r\nUSN: uuid:9\r\n\r\n",
      r);
  EXPECT_EQ(r.GetCode(), 200);
  EXPECT_STREQ(r.GetCatchControl(), "max-age=120");
  EXPECT_STREQ(r.GetLocation(), "http://10.0.0.9/d.xml");
  EXPECT_STREQ(r.GetServer(), "s");
  EXPECT_STREQ(r.GetST(), "ssdp:all");
  EXPECT_STREQ(r.GetUSN(), "uuid:9");
  EXPECT_STREQ(r.GetHeader("ext"), "");
  EXPECT_STREQ(r.GetHeader("Content-Length"), "0");

  UpnpResponse copy(r);
  UpnpResponse assigned;
  assigned = r;
  EXPECT_EQ(Write(copy), Write(r));
  EXPECT_EQ(Write(assigned), Write(r));
}

}  // namespace
}  // namespace tavik::inet
