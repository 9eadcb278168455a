#include "tavik/xml/XmlReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tavik/osa/Exception.h"
#include "tavik/xml/XmlException.h"

namespace tavik::xml {
namespace {

template <typename E>
std::string ExceptionText(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST(XmlReaderTest, ReportsNodesInDocumentOrder) {
  XmlReader reader(
      "<!DOCTYPE r><r xmlns='urn:d' xmlns:p='urn:p'> <p:item a='1'>t</p:item>"
      "<![CDATA[c<d]]><!--k--><e/></r>");
  struct Node {
    XmlNodeType::NodeType type;
    std::string name;
    std::string local_name;
    std::string uri;
    std::string value;
    bool operator==(const Node&) const = default;
  };
  std::vector<Node> nodes;
  while (reader.Read()) {
    Node node{reader.GetNodeType(), reader.GetName(), reader.GetLocalName(),
              reader.GetNamespaceUri(), reader.GetValue()};
    nodes.push_back(node);
  }
  const std::vector<Node> kExpected = {
      {XmlNodeType::kDocumentType, "", "", "", ""},
      {XmlNodeType::kElement, "r", "r", "urn:d", ""},
      {XmlNodeType::kWhitespace, "", "", "", " "},
      {XmlNodeType::kElement, "p:item", "item", "urn:p", ""},
      {XmlNodeType::kText, "", "", "", "t"},
      {XmlNodeType::kEndElement, "p:item", "item", "urn:p", ""},
      {XmlNodeType::kCData, "", "", "", "c<d"},
      {XmlNodeType::kComment, "", "", "", "k"},
      {XmlNodeType::kElement, "e", "e", "urn:d", ""},
      {XmlNodeType::kEndElement, "r", "r", "urn:d", ""},
  };
  ASSERT_EQ(nodes.size(), kExpected.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nodes[i].type, kExpected[i].type);
    EXPECT_EQ(nodes[i].name, kExpected[i].name);
    EXPECT_EQ(nodes[i].local_name, kExpected[i].local_name);
    EXPECT_EQ(nodes[i].uri, kExpected[i].uri);
    EXPECT_EQ(nodes[i].value, kExpected[i].value);
  }
  EXPECT_EQ(reader.GetNodeType(), XmlNodeType::kNone);
}

TEST(XmlReaderTest, ReadsAttributesEmptinessAndNamespaces) {
  XmlReader reader("<r xmlns='urn:d' xmlns:p='urn:p' p:a='x' b='&lt;y&gt;'><e/><f></f></r>");
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.GetAttr("p:a"), "x");
  EXPECT_EQ(reader.GetAttr("b"), "<y>");
  EXPECT_EQ(reader.GetAttr("missing"), "");
  EXPECT_FALSE(reader.IsEmptyElement());
  EXPECT_EQ(reader.LookupNamespace("p"), "urn:p");
  EXPECT_EQ(reader.LookupNamespace(""), "urn:d");
  EXPECT_EQ(reader.LookupNamespace("q"), "");
  ASSERT_TRUE(reader.Read());
  EXPECT_TRUE(reader.IsEmptyElement());
  ASSERT_TRUE(reader.Read());
  EXPECT_FALSE(reader.IsEmptyElement());
}

TEST(XmlReaderTest, ReadToDescendantThenElementString) {
  XmlReader reader("<a><b/><c>t</c><d>u</d></a>");
  ASSERT_TRUE(reader.Read());
  ASSERT_TRUE(reader.ReadToDescendant("c", ""));
  EXPECT_EQ(reader.PeekElementString(), "t");
  EXPECT_EQ(reader.ReadElementString(), "t");
  EXPECT_EQ(reader.GetName(), "d");
  EXPECT_EQ(reader.ReadElementString(), "u");
}

TEST(XmlReaderTest, ReadToDescendantStopsAtTheEndOfTheCurrentElement) {
  XmlReader reader("<r><a><b/><x><b/></x></a><c/></r>");
  ASSERT_TRUE(reader.Read());
  ASSERT_TRUE(reader.Read());
  ASSERT_EQ(reader.GetName(), "a");
  EXPECT_FALSE(reader.ReadToDescendant("c", ""));
  EXPECT_EQ(reader.GetNodeType(), XmlNodeType::kEndElement);
  EXPECT_EQ(reader.GetName(), "a");
  // Not on an element or the document: refuses at once.
  EXPECT_FALSE(reader.ReadToDescendant("c", ""));
}

TEST(XmlReaderTest, MatchesNamespaceUriOnlyWhenGiven) {
  const struct {
    const char* name;
    const char* uri;
    bool descendant;
    bool following;
  } kCases[] = {
      {"item", "", true, true},
      {"item", "urn:b", true, true},
      {"item", "urn:none", false, false},
      {"plain", "urn:b", false, false},  // no namespace never matches a URI
      {"plain", "", true, true},
  };
  const std::string text = "<r xmlns:a='urn:a'><a:x/><i:item xmlns:i='urn:b'/><plain/></r>";
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.uri);
    XmlReader descendant(text);
    ASSERT_TRUE(descendant.Read());
    EXPECT_EQ(descendant.ReadToDescendant(c.name, c.uri), c.descendant);
    XmlReader following(text);
    EXPECT_EQ(following.ReadToFollowing(c.name, c.uri), c.following);
    if (c.following) {
      EXPECT_EQ(following.GetLocalName(), c.name);
    }
  }
}

TEST(XmlReaderTest, ReadStartElementChecksTheElement) {
  {
    XmlReader reader("<?xml version='1.0'?><!--c--><x><y/></x>");
    EXPECT_TRUE(reader.ReadStartElement("x"));
    EXPECT_EQ(reader.GetName(), "y");
  }
  {
    XmlReader reader("<y/>");
    EXPECT_EQ(ExceptionText<XmlException>([&] { reader.ReadStartElement("x"); }),
              "Expected element with name x");
  }
  {
    XmlReader reader("<y/>");
    while (reader.Read()) {
    }
    EXPECT_EQ(ExceptionText<XmlException>([&] { reader.ReadStartElement("y"); }),
              "Expected element node");
  }
}

TEST(XmlReaderTest, ElementStringNeedsText) {
  XmlReader reader("<a><?pi x?></a>");
  EXPECT_EQ(ExceptionText<XmlException>([&] { reader.PeekElementString(); }),
            "ReadString called on wrong node type");
  ASSERT_TRUE(reader.Read());
  ASSERT_TRUE(reader.Read());
  // A processing instruction has no node type of this layer.
  EXPECT_EQ(ExceptionText<tavik::osa::Exception>([&] { reader.GetNodeType(); }),
            "Can't translate xmlElelemtType 7");
  EXPECT_EQ(reader.GetName(), "");
}

TEST(XmlReaderTest, StopsAtParseErrors) {
  for (const char* text : {"<a><b></a>", "", "<a", "text", "<a></b>"}) {
    SCOPED_TRACE(text);
    XmlReader reader(text);
    int nodes = 0;
    while (reader.Read() && nodes < 100) {
      ++nodes;
    }
    EXPECT_LT(nodes, 2);
    EXPECT_FALSE(reader.Read());
    EXPECT_EQ(reader.MoveToContent(), XmlNodeType::kNone);
  }
}

TEST(XmlReaderTest, StaysAtTheEndOnceReached) {
  for (const char* text : {"<a><b>", "<a><b></b>", "<a/>", "<a><b></a>"}) {
    SCOPED_TRACE(text);
    XmlReader reader(text);
    int nodes = 0;
    while (reader.Read() && nodes < 100) {
      ++nodes;
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(reader.Read());
    }
  }
  XmlReader reader("<a>x</a>");
  ASSERT_EQ(reader.MoveToContent(), XmlNodeType::kElement);
  EXPECT_EQ(reader.ReadElementString(), "x");
  EXPECT_FALSE(reader.Read());
}

TEST(XmlReaderTest, LeavesEntityReferencesUnexpanded) {
  XmlReader reader("<!DOCTYPE a [<!ENTITY e \"expanded\">]><a>&e;</a>");
  std::vector<XmlNodeType::NodeType> types;
  std::string values;
  while (reader.Read()) {
    types.push_back(reader.GetNodeType());
    values += reader.GetValue();
  }
  EXPECT_NE(std::find(types.begin(), types.end(), XmlNodeType::kEntityReference), types.end());
  EXPECT_EQ(values.find("expanded"), std::string::npos);
}

}  // namespace
}  // namespace tavik::xml
