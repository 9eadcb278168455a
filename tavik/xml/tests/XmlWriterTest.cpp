#include "tavik/xml/XmlWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tavik/osa/Exception.h"
#include "tavik/xml/XmlDocument.h"
#include "tavik/xml/XmlException.h"

namespace tavik::xml {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out;
};

// Runs a program with its arguments (no shell) and collects its standard output.
RunResult RunProgram(const std::vector<std::string>& argv, const fs::path& out_file) {
  RunResult result;
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2);
    std::vector<char*> args;
    for (const auto& a : argv) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(out_file);
  std::stringstream text;
  text << in.rdbuf();
  result.out = text.str();
  if (!result.out.empty() && result.out.back() == '\n') {
    result.out.pop_back();
  }
  return result;
}

class XmlWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/xmlwriter-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Checks the text with xmllint and returns what the XPath expression
  // evaluates to there.
  std::string XmllintXPath(const std::string& text, const std::string& xpath) {
    const fs::path file = dir_ / "doc.xml";
    std::ofstream(file) << text;
    const RunResult wellformed = RunProgram({"/usr/bin/xmllint", "--noout", file}, dir_ / "out");
    EXPECT_EQ(wellformed.status, 0) << text;
    return RunProgram({"/usr/bin/xmllint", "--xpath", xpath, file}, dir_ / "out").out;
  }

  fs::path dir_;
};

std::string Write(const std::function<void(XmlWriter&)>& body) {
  std::ostringstream out;
  {
    XmlWriter writer(&out);
    body(writer);
  }
  return out.str();
}

TEST_F(XmlWriterTest, WritesExactlyWhatWasAskedFor) {
  const std::string text = Write([](XmlWriter& w) {
    w.WriteXmlProcessingInstruction();
    w.WriteStartElement("Envelope", "urn:e");
    w.WriteAttributeString("id", "1");
    w.WriteProcessingInstruction("pi", "data");
    w.WriteElementString("To", "x");
    w.WriteStartElement("Body");
    w.WriteTextString("t");
    w.WriteEndElement();
    w.WriteElementValue("n", 42);
    w.WriteStartElement("e");
    w.WriteAttributeValue("v", 2.5);
    w.WriteEndElement();
    w.WriteEndElement();
  });
  EXPECT_EQ(text,
            "<?xml version=\"1.0\"?>\n<Envelope id=\"1\" xmlns=\"urn:e\"><?pi data?>"
            "<To>x</To><Body>t</Body><n>42</n><e v=\"2.5\"/></Envelope>");
  EXPECT_EQ(XmllintXPath(text, "string(/*[local-name()='Envelope']/*[local-name()='n'])"), "42");
}

TEST_F(XmlWriterTest, EscapesTextAndAttributes) {
  const std::string kNasty = "a<b>&c\"d'e]]>f";
  const std::string text = Write([&](XmlWriter& w) {
    w.WriteStartElement("r");
    w.WriteAttributeString("a", kNasty);
    w.WriteElementString("t", kNasty);
    w.WriteStartElement("u");
    w.WriteTextString(kNasty);
    w.WriteEndElement();
    w.WriteEndElement();
  });
  EXPECT_EQ(XmllintXPath(text, "string(/r/@a)"), kNasty);
  EXPECT_EQ(XmllintXPath(text, "string(/r/t)"), kNasty);
  EXPECT_EQ(XmllintXPath(text, "string(/r/u)"), kNasty);
  // Parsed back by this layer too.
  const XmlDocument document(text);
  EXPECT_TRUE(document.XPathEvaluateBool("/r/t = /r/@a and /r/u = /r/t"));
}

TEST_F(XmlWriterTest, WritesIntoAnEmptyDocument) {
  XmlDocument document;
  {
    XmlWriter writer(&document);
    writer.WriteStartElement("a");
    writer.WriteElementString("b", "1");
    writer.WriteElementString("b", "2");
    writer.WriteEndElement();
  }
  EXPECT_TRUE(document.XPathEvaluateBool("count(/a/b) = 2 and /a/b[2] = 2"));
  std::ostringstream out;
  document.Save(out);
  EXPECT_EQ(XmllintXPath(out.str(), "string(/a/b[1])"), "1");
}

TEST_F(XmlWriterTest, RefusesADocumentThatHasATree) {
  XmlDocument document("<a/>");
  try {
    XmlWriter writer(&document);
    FAIL() << "no exception";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "XmlDocument is already populated");
  }
  EXPECT_TRUE(document.XPathEvaluateBool("/a"));
}

TEST_F(XmlWriterTest, ReportsFailedWrites) {
  const struct {
    const char* name;
    std::function<void(XmlWriter&)> action;
    const char* message;
  } kCases[] = {
      {"end without start", [](XmlWriter& w) { w.WriteEndElement(); },
       "Failed to write end element"},
      {"attribute outside element", [](XmlWriter& w) { w.WriteAttributeString("a", "b"); },
       "Failed to write attribute"},
      {"declaration inside an element",
       [](XmlWriter& w) {
         w.WriteStartElement("a");
         w.WriteXmlProcessingInstruction();
       },
       "Failed to write processing instruction"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    XmlWriter writer(&out);
    try {
      c.action(writer);
      ADD_FAILURE() << "no exception";
    } catch (const XmlException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(XmlWriterTest, WritesFailOnceTheStreamWentBad) {
  std::ostringstream out;
  XmlWriter writer(&out);
  writer.WriteStartElement("a");
  out.setstate(std::ios::badbit);
  // libxml2 buffers; the failure shows when the buffer is pushed out.
  EXPECT_THROW(
      {
        for (int i = 0; i < 1000; ++i) {
          writer.WriteElementString("b", std::string(100, 'x'));
        }
      },
      XmlException);
  EXPECT_THROW(writer.Flush(), tavik::osa::Exception);
}

TEST_F(XmlWriterTest, FlushPushesBufferedOutput) {
  std::ostringstream out;
  XmlWriter writer(&out);
  writer.WriteStartElement("a");
  writer.WriteTextString("x");
  writer.Flush();
  EXPECT_EQ(out.str(), "<a>x");
}

}  // namespace
}  // namespace tavik::xml
