#include "analytics/Document.h"

#include <gtest/gtest.h>

#include <memory>

#include "TestFiles.h"
#include "analytics/ProfileDoc.h"
#include "analytics/Settings.h"

namespace analytics {
namespace {

using testing::ReadFile;
using testing::RunPython;
using testing::TempDir;
using testing::WriteFile;

const char kSample[] = R"(<?xml version="1.0"?>
<root a="7x" empty="">
  <n>42abc</n>
  <parent>before<child>inner</child>after</parent>
  <only><child>deep</child></only>
  <list><v>one</v><v></v><v>two</v></list>
  <pt><x>3</x><y>4</y></pt>
  <half><x>9</x></half>
</root>)";

TEST(DocumentTest, QueriesOnAFailedParseGiveNothing) {
  Document doc;
  ASSERT_TRUE(doc.ParseString(kSample));
  EXPECT_FALSE(doc.ParseString("<root><unclosed></root>"));  // the old document is gone too
  EXPECT_EQ(doc.GetSingleValue("//n"), "");
  EXPECT_EQ(doc.GetSingleValue("//n", -3), -3);
  EXPECT_EQ(doc.SelectNode("//n"), nullptr);
  EXPECT_EQ(doc.SelectRootNode(), nullptr);
  EXPECT_TRUE(doc.SelectNodes("//n").empty());
  EXPECT_TRUE(doc.GetMultipleValues("//n").empty());
  EXPECT_EQ(doc.DeleteNodes("//n"), 0);
  EXPECT_EQ(doc.DumpToString(), "");
  EXPECT_FALSE(doc.ParseString(""));
  EXPECT_FALSE(doc.ParseFile("/nonexistent/file.xml"));
}

TEST(DocumentTest, ValuesAreTheNodesOwnTextAndIntegersReadLeadingDigits) {
  Document doc;
  ASSERT_TRUE(doc.ParseString(kSample));
  const struct {
    const char* query;
    const char* text;
    int number;  // with default -1
  } kCases[] = {
      {"//n", "42abc", 42},
      {"//parent", "beforeafter", -1},
      {"//only", "", -1},
      {"/root/@a", "7x", 7},
      {"/root/@empty", "", -1},
      {"/root/@missing", "", -1},
      {"count(//v)", "", -1},  // not a node set
      {"//v[", "", -1},        // not an expression
      {"//list/v", "one", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(doc.GetSingleValue(c.query), c.text);
    EXPECT_EQ(doc.GetSingleValue(c.query, -1), c.number);
  }
  EXPECT_EQ(doc.GetMultipleValues("//v"), (std::list<std::string>{"one", "two"}));
  std::unique_ptr<DocumentNode> root(doc.SelectRootNode());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->GetProperty("a", 0), 7);
  EXPECT_EQ(root->GetProperty("empty", 5), 5);
  EXPECT_EQ(root->GetProperty(""), "");
  std::unique_ptr<DocumentNode> n(doc.SelectNode("./n", root.get()));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->GetValue(0), 42);
  DocumentNode empty;
  EXPECT_EQ(empty.GetValue(), "");
  EXPECT_EQ(empty.GetValue(8), 8);
  EXPECT_EQ(empty.AddNewChild("x", "y"), nullptr);
  empty.SetProperty("a", "b");  // nothing happens
}

TEST(DocumentTest, PointsReadChildElementsKeepingMissingCoordinates) {
  Document doc;
  ASSERT_TRUE(doc.ParseString(kSample));
  std::unique_ptr<DocumentNode> pt(doc.SelectNode("//pt"));
  std::unique_ptr<DocumentNode> half(doc.SelectNode("//half"));
  types::Point point(1, 2);
  EXPECT_FALSE(doc.PointFromNode(nullptr, point));
  EXPECT_TRUE(doc.PointFromNode(pt.get(), point));
  EXPECT_EQ(point, types::Point(3, 4));
  EXPECT_TRUE(doc.PointFromNode(half.get(), point));
  EXPECT_EQ(point, types::Point(9, 4));
}

TEST(DocumentTest, DeletingNestedSelectionsFreesEachNodeOnce) {
  Document doc;
  ASSERT_TRUE(doc.ParseString(kSample));
  EXPECT_EQ(doc.DeleteNodes("//list | //list/v | /root/@a"), 5);
  EXPECT_EQ(doc.GetSingleValue("//v"), "");
  EXPECT_EQ(doc.GetSingleValue("/root/@a"), "");
  EXPECT_EQ(doc.GetSingleValue("//n"), "42abc");
  EXPECT_EQ(doc.DeleteNodes("//nothing"), 0);
}

TEST(DocumentTest, EditedTextStaysPlainAndChildrenTakeTheParentsNamespace) {
  ProfileDoc doc;
  ASSERT_TRUE(doc.ParseString(
      R"(<tt:root xmlns:tt="http://www.onvif.org/ver10/schema"><tt:a>x</tt:a></tt:root>)"));
  Document plain;
  ASSERT_TRUE(plain.ParseString(doc.DumpToString()));
  EXPECT_EQ(plain.GetSingleValue("//tt:a"), "");  // no prefixes in a plain document
  EXPECT_EQ(doc.GetSingleValue("//tt:a"), "x");

  std::unique_ptr<DocumentNode> root(doc.SelectRootNode());
  std::unique_ptr<DocumentNode> child(root->AddNewChild("Name", "R&D <north> & \"gate\""));
  ASSERT_TRUE(child);
  std::unique_ptr<DocumentNode> number(root->AddNewChild("Count", 12));
  child->SetProperty("Value", "a&b<'\"");
  EXPECT_EQ(doc.GetSingleValue("//tt:Name"), "R&D <north> & \"gate\"");
  EXPECT_EQ(doc.GetSingleValue("//tt:Name/@Value"), "a&b<'\"");
  EXPECT_EQ(doc.GetSingleValue("//tt:Count", 0), 12);
  EXPECT_EQ(child->DumpToString().rfind("<tt:Name", 0), 0u);
  number->SetValue("x&y");
  EXPECT_EQ(number->GetValue(), "x&y");
  number->SetValue("");
  EXPECT_EQ(number->GetValue(), "");

  const std::string dump = doc.DumpToString();
  EXPECT_EQ(dump.rfind("<?xml", 0), 0u);
  TempDir dir;
  const std::string file = dir.File("saved.xml");
  ASSERT_TRUE(doc.SaveToFile(file));
  EXPECT_EQ(ReadFile(file), dump);
  const std::string script = R"(
import sys, xml.etree.ElementTree as ET
ns = {'tt': 'http://www.onvif.org/ver10/schema'}
root = ET.parse(sys.argv[1]).getroot()
print(root.tag)
print(root.find('tt:Name', ns).text)
print(root.find('tt:Name', ns).get('Value'))
print(root.find('tt:Count', ns).text)
)";
  EXPECT_EQ(RunPython(script, file),
            "{http://www.onvif.org/ver10/schema}root\nR&D <north> & \"gate\"\na&b<'\"\nNone\n");
}

TEST(DocumentTest, SavingNeedsANameAndADocumentAndKeepsTheOldFileOnFailure) {
  Document doc;
  EXPECT_FALSE(doc.SaveToFile("/tmp/never-written.xml"));
  ASSERT_TRUE(doc.ParseString("<a>1</a>"));
  EXPECT_FALSE(doc.SaveToFile(""));
  TempDir dir;
  EXPECT_FALSE(doc.SaveToFile(dir.File("missing/x.xml")));
  const std::string folder = dir.File("ro");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  WriteFile(folder + "/old.xml", "old");
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  if (access(folder.c_str(), W_OK) == 0) {
    GTEST_SKIP() << "running with rights that ignore the folder's mode";
  }
  EXPECT_FALSE(doc.SaveToFile(folder + "/old.xml"));
  EXPECT_EQ(ReadFile(folder + "/old.xml"), "old");
}

}  // namespace
}  // namespace analytics
