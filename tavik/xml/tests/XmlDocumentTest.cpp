#include "tavik/xml/XmlDocument.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tavik/xml/XmlException.h"
#include "tavik/xml/XmlReader.h"
#include "tavik/xml/XmlXPathExpression.h"

namespace tavik::xml {
namespace {

std::string ExceptionText(const std::function<void()>& action) {
  try {
    action();
  } catch (const XmlException& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST(XmlDocumentTest, TextThatIsNotXmlGivesAnEmptyDocument) {
  for (const char* text : {"", "not xml", "<a><b></a>", "<a>"}) {
    SCOPED_TRACE(text);
    XmlDocument document(text);
    std::ostringstream out;
    document.Save(out);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(ExceptionText([&] { document.XPathEvaluateBool("/a"); }), "Document is empty!");
  }
}

TEST(XmlDocumentTest, EvaluatesXPathAsBoolean) {
  const XmlDocument document("<a><b/><b/><c>t</c></a>");
  const struct {
    const char* xpath;
    bool expected;
  } kCases[] = {
      {"count(/a/b) = 2", true},
      {"count(/a/b) = 3", false},
      {"/a/c = 't'", true},
      {"/a/d", false},
      {"/a/c", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.xpath);
    EXPECT_EQ(document.XPathEvaluateBool(c.xpath), c.expected);
  }
}

TEST(XmlDocumentTest, RejectsExpressionsThatDoNotCompile) {
  const XmlDocument document("<a/>");
  EXPECT_EQ(ExceptionText([&] { document.XPathEvaluateBool("/a[@"); }),
            "Invalid XPath expression: /a[@");
  EXPECT_EQ(ExceptionText([] { XmlXPathExpression("count(/a", nullptr); }),
            "Invalid XPath expression: count(/a");
}

TEST(XmlDocumentTest, MatchesWithNamespaceTable) {
  const XmlDocument document(
      "<r xmlns:x='urn:one' xmlns:y='urn:two'><x:item>1</x:item><y:item>2</y:item></r>");
  const XmlNamespace kNamespaces[] = {{"p", "urn:one"}, {"q", "urn:two"}, {nullptr, nullptr}};
  EXPECT_TRUE(document.XPathEvaluateBool(XmlXPathExpression("/r/p:item = 1", kNamespaces)));
  EXPECT_TRUE(document.XPathEvaluateBool(XmlXPathExpression("/r/q:item = 2", kNamespaces)));
  EXPECT_FALSE(document.XPathEvaluateBool(XmlXPathExpression("/r/q:item = 1", kNamespaces)));
  // The same prefix bound twice to one URI is accepted.
  const XmlNamespace kTwice[] = {{"p", "urn:one"}, {"p", "urn:one"}, {nullptr, nullptr}};
  EXPECT_TRUE(document.XPathEvaluateBool(XmlXPathExpression("/r/p:item", kTwice)));
}

TEST(XmlDocumentTest, ReportsNamespaceConflictsAndUnknownPrefixes) {
  const XmlDocument document("<r/>");
  const XmlNamespace kConflict[] = {{"p", "urn:one"}, {"p", "urn:two"}, {nullptr, nullptr}};
  EXPECT_EQ(ExceptionText([&] { document.XPathEvaluateBool(XmlXPathExpression("/r", kConflict)); }),
            "Namespace conflict for prefix \"p\": maps to both \"urn:one\" and \"urn:two\"");
  // A prefix the table does not bind fails at evaluation, not at compilation.
  const XmlXPathExpression unknown("/u:r", nullptr);
  EXPECT_EQ(ExceptionText([&] { document.XPathEvaluateBool(unknown); }),
            "xmlXPathCompiledEvalToBoolean failed");
  EXPECT_EQ(ExceptionText([&] { unknown.Matches(nullptr); }), "Document is empty!");
}

TEST(XmlDocumentTest, SavesTheWholeDocument) {
  const XmlDocument document("<?xml version=\"1.0\"?>\n<a x=\"1\"><b>&amp;&lt;</b></a>");
  std::ostringstream out;
  document.Save(out);
  EXPECT_EQ(out.str(), "<?xml version=\"1.0\"?>\n<a x=\"1\"><b>&amp;&lt;</b></a>\n");
}

TEST(XmlDocumentTest, SaveIntoABadStreamThrows) {
  const XmlDocument document("<a>" + std::string(10000, 'x') + "</a>");
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_EQ(ExceptionText([&] { document.Save(out); }), "xmlSaveDoc failed");
}

TEST(XmlDocumentTest, DoesNotExpandEntitiesOrLoadExternalFiles) {
  // A secret outside the document must not leak into it through an external
  // entity, and internal entities must not be expanded into the tree.
  char path[] = "/tmp/xmldoc-secret-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream secret(path);
    secret << "TOPSECRET";
  }
  const std::string text = std::string("<!DOCTYPE a [<!ENTITY ext SYSTEM \"file://") + path +
                           "\"><!ENTITY in \"inner\">]><a><b>&ext;</b><c>&in;</c></a>";
  const XmlDocument document(text);
  EXPECT_FALSE(document.XPathEvaluateBool("contains(/a/b, 'TOPSECRET')"));
  std::ostringstream out;
  document.Save(out);
  EXPECT_EQ(out.str().find("TOPSECRET"), std::string::npos);
  EXPECT_NE(out.str().find("&in;"), std::string::npos);
  std::remove(path);
}

TEST(XmlDocumentTest, PrintsNothingForBadInputOnAnyThread) {
  char path[] = "/tmp/xmldoc-stderr-XXXXXX";
  const int capture = mkstemp(path);
  ASSERT_GE(capture, 0);
  fflush(stderr);
  const int saved = dup(2);
  dup2(capture, 2);
  const auto use_layer_badly = [] {
    const XmlDocument broken("<a><b></a>");
    XmlReader reader("<x><y></x>");
    while (reader.Read()) {
    }
    try {
      XmlXPathExpression("/a[", nullptr);
    } catch (const XmlException&) {
    }
    try {
      XmlDocument("<a/>").XPathEvaluateBool("/nope:a");
    } catch (const XmlException&) {
    }
  };
  use_layer_badly();
  std::thread other(use_layer_badly);
  other.join();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::ifstream in(path);
  std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  close(capture);
  std::remove(path);
  EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace tavik::xml
