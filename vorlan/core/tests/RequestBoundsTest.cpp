#include "tavik/vorlan/imp/RequestBounds.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik::vorlan::imp {
namespace {

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

TEST(RequestBoundsTest, ReadsTheHeaderFields) {
  const std::string header =
      "POST /onvif/device_service HTTP/1.1\r\nHost: cam\r\ncontent-length:  42 \r\n"
      "Content-Type: application/soap+xml\r\n";
  EXPECT_EQ(HeaderField(header, "Content-Type").value_or("-"), "application/soap+xml");
  EXPECT_FALSE(HeaderField(header, "Transfer-Encoding"));
  EXPECT_FALSE(HeaderField(header, "POST /onvif/device_service HTTP/1.1"));
  EXPECT_EQ(ContentLength(header), 42u);
  EXPECT_EQ(ContentLength("GET / HTTP/1.1\r\nHost: cam\r\n"), 0u);
  for (const char* bad : {"-1", "", "12a", "0x10", "99999999999999999999"}) {
    EXPECT_FALSE(ContentLength(std::string("POST / HTTP/1.1\r\nContent-Length: ") + bad + "\r\n"))
        << bad;
  }
}

TEST(RequestBoundsTest, RefusesXmlBeyondTheBounds) {
  RequestBounds bounds;
  bounds.max_depth = 4;
  bounds.max_attributes = 3;
  bounds.max_namespaces = 2;
  struct Case {
    std::string xml;
    std::string refusal;  // the start of it; empty: accepted
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><a x='1' y=\"2\" z=\"3\"><b/><c><d><e/></d></c></a>", ""},
      {"<a><b><c><d>text</d></c></b></a>", ""},
      {"<a><b><c><d><e></e></d></c></b></a>", "nesting depth above 4 at byte 12"},
      {"<a w=\"1\" x=\"2\" y='3' z=\"4\"/>", "attributes of one element above 3 at byte 21"},
      {"<a xmlns=\"u\" xmlns:b=\"v\" xmlns:c=\"w\"/>",
       "namespace declarations of one element above 2 at byte 25"},
      // Markup inside values, comments and CDATA is text.
      {"<a x=\"<b><c><d><e>\"><!-- <b><c><d><e> --><![CDATA[<b><c><d><e>]]></a>", ""},
      // Siblings close their levels; a closing slash inside a value does not.
      {Repeat("<a><b/><c x=\"/>\"></c></a>", 50), ""},
      // Unfinished text is the runtime's to refuse.
      {"<a x=\"1", ""},
      {"<a><b><c><d", ""},
  };
  for (const Case& c : cases) {
    const std::string refusal = CheckXmlBounds(c.xml, "application/soap+xml", bounds);
    EXPECT_EQ(refusal, c.refusal) << c.xml;
  }
}

TEST(RequestBoundsTest, ChecksOnlyTheXmlPartsOfAMultipartBody) {
  RequestBounds bounds;
  bounds.max_depth = 2;
  const std::string type = "multipart/related; type=\"application/xop+xml\"; boundary=\"b1\"";
  const std::string attachment = "\r\n--b1\r\nContent-Type: application/octet-stream\r\n\r\n" +
                                 Repeat("<x>", 10) + "\r\n--b1--\r\n";
  const std::string good =
      "--b1\r\nContent-Type: application/xop+xml\r\n\r\n<a><b/></a>" + attachment;
  EXPECT_EQ(CheckXmlBounds(good, type, bounds), "");
  const std::string deep =
      "--b1\r\nContent-Type: application/xop+xml\r\n\r\n<a><b><c></c></b></a>" + attachment;
  EXPECT_EQ(CheckXmlBounds(deep, type, bounds), "nesting depth above 2 at byte 49");
  // Without its multipart type the same bytes are one text.
  EXPECT_NE(CheckXmlBounds(good, "text/xml", bounds), "");
}

}  // namespace
}  // namespace tavik::vorlan::imp
