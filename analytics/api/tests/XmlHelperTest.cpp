#include "XmlHelper.h"

#include <gtest/gtest.h>

namespace vantrelapi {
namespace {

TEST(XmlHelperTest, DropsTheDeclarationAndWhatPrecedesItOnlyWhenItIsComplete) {
  const struct {
    const char* doc;
    const char* expected;
  } kCases[] = {
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n  <a>x</a>\n", "\n  <a>x</a>\n"},
      {"<a>x</a>", "<a>x</a>"},
      {"", ""},
      {"junk <?xml version=\"1.0\"?><a/>", "<a/>"},
      {"<?xml version=\"1.0\"", "<?xml version=\"1.0\""},
      {"?><?xml version=\"1.0\"", "?><?xml version=\"1.0\""},
      {"<?xml?>", ""},
      {"<a/><?xml v?> <b/><?xml w?>", " <b/><?xml w?>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(XmlHelper::RemoveXmlDeclaration(c.doc), c.expected);
  }
}

}  // namespace
}  // namespace vantrelapi
