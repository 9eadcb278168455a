#include "analytics/Guid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "analytics/Interface.h"

namespace analytics {
namespace {

// The 16 bytes Python's uuid module gives for `text`, as lower-case hex.
std::string PythonBytes(const std::string& text) {
  const std::string command =
      std::string(TAVIK_PYTHON) + " -c \"import uuid,sys; print(uuid.UUID(sys.argv[1]).bytes.hex())\" " +
      text;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) {
    return {};
  }
  char line[128] = {};
  if (fgets(line, sizeof line, pipe.get()) == nullptr) {
    return {};
  }
  std::string result(line);
  while (!result.empty() && std::isspace(static_cast<unsigned char>(result.back()))) {
    result.pop_back();
  }
  return result;
}

std::string Hex(const Guid& guid) {
  std::string out;
  char byte[3];
  for (unsigned char b : guid.Handle()) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    out += byte;
  }
  return out;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST(GuidTest, InterfaceIdentifiersRoundTripWithPythonsBytesInEitherCase) {
  const std::array<std::pair<const char*, Guid>, 13> kCases = {{
      {"5D05460F-E156-4651-AF68-1816B7D1C69A", Interface::Guid()},
      {"81CAE7A3-170F-470B-BD08-00D8CCD326E6", IFactory::Guid()},
      {"D45D746A-DA5B-478C-8F01-272373569BA3", IPlugin::Guid()},
      {"C6933947-2130-4F35-9A4D-65C9B0CD8F9B", ISession::Guid()},
      {"B512FE30-CC1A-49DA-A5AA-F00F70817E8C", IVideoSink::Guid()},
      {"BA216F00-31BD-4366-BC7B-A066E51D08E7", IVideoSource::Guid()},
      {"069CB04B-E6BB-4E91-89B5-626AA3C784FE", IMetadataSink::Guid()},
      {"600A1E87-C54B-433F-B120-EEDB3FC6A126", IMetadataSource::Guid()},
      {"D2544F35-93DC-4A3A-BA9A-9764F96010B4", IEventSink::Guid()},
      {"31A8CC8D-495A-4EF1-B9E5-A180AA6B34AE", IEventSource::Guid()},
      {"C11C9B64-084E-4C72-9435-25459C11090F", IOnvifMetadataSource::Guid()},
      {"ED65E32D-8D52-4425-85D6-86A3C9550AF7", IOnvifMetadataSink::Guid()},
      {"C24F2C76-2DED-4058-83ED-C47DF5EFD0E8", IChange::Guid()},
  }};
  for (const auto& [text, interface_guid] : kCases) {
    SCOPED_TRACE(text);
    const Guid upper(text);
    const Guid lower(Lower(text).c_str());
    EXPECT_FALSE(upper.IsNull());
    EXPECT_TRUE(upper == interface_guid);
    EXPECT_TRUE(GuidEqual(upper, lower));
    EXPECT_EQ(Hex(upper), PythonBytes(text));
    std::string unparsed;
    unparsed << upper;
    EXPECT_EQ(Lower(unparsed), Lower(text));
    EXPECT_TRUE(Guid(unparsed.c_str()) == upper);
  }
  // Distinct interfaces have distinct identifiers.
  for (size_t i = 0; i < kCases.size(); ++i) {
    for (size_t j = i + 1; j < kCases.size(); ++j) {
      EXPECT_FALSE(kCases[i].second == kCases[j].second) << kCases[i].first;
    }
  }
}

TEST(GuidTest, TextThatIsNoGuidGivesTheNullIdentifier) {
  const char* const kBad[] = {
      "",
      "not a guid",
      "5D05460F-E156-4651-AF68-1816B7D1C69",     // one digit short
      "5D05460F-E156-4651-AF68-1816B7D1C69AA",   // one digit long
      "5D05460FXE156-4651-AF68-1816B7D1C69A",    // hyphen replaced
      "5D05460F-E156-4651-AF68-1816B7D1C69G",    // not hexadecimal
  };
  for (const char* text : kBad) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Guid(text).IsNull());
  }
  EXPECT_TRUE(Guid(static_cast<const char*>(nullptr)).IsNull());
}

TEST(GuidTest, StreamingBadTextLeavesTheIdentifierUnchanged) {
  Guid guid = IPlugin::Guid();
  guid << std::string("garbage");
  EXPECT_TRUE(guid == IPlugin::Guid());
  guid << std::string("c6933947-2130-4f35-9a4d-65c9b0cd8f9b");
  EXPECT_TRUE(guid == ISession::Guid());
}

TEST(GuidTest, GenerateClearAndCopy) {
  Guid a = Guid::Generate();
  Guid b = Guid::Generate();
  EXPECT_FALSE(a.IsNull());
  EXPECT_FALSE(a == b);
  Guid c(a.Handle());
  EXPECT_TRUE(c == a);
  const Guid& self = c;
  c = self;
  EXPECT_TRUE(c == a);
  c.Clear();
  EXPECT_TRUE(c.IsNull());
  EXPECT_TRUE(Guid().IsNull());
}

}  // namespace
}  // namespace analytics
