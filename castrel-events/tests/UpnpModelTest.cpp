#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "CastrelTestSupport.h"
#include "castrel/events/SimpleXml.h"
#include "castrel/events/UpnpRootDevice.h"
#include "castrel/events/VantrelServicesHelper.h"
#include "tavik/interfaces/IVantrelServicesProvider.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"

namespace castrel::events {
namespace {

namespace fs = std::filesystem;
using castrel::testing::LogRecorder;
using castrel::testing::ReadFile;
using castrel::testing::RunCommand;
using castrel::testing::TempDir;

// The services registry as the model sees it: texts per device type; an
// unknown type fails as the registry's bus answer does.
class FakeServices : public tavik::interfaces::IVantrelServicesProvider {
 public:
  std::string GetServicesByDeviceType(const std::string& type) const override {
    const auto it = texts.find(type);
    if (it == texts.end()) {
      throw tavik::osa::Exception(
          "DBUS call com.vantrel.vantrelServices::GetServicesByDeviceType failed: Device type '" +
          type + "' not found");
    }
    asked.push_back(type);
    return it->second;
  }
  std::map<std::string, std::string> texts;
  mutable std::vector<std::string> asked;
};

std::string Service(const std::string& id, bool enabled = true) {
  return std::string(R"({"enabled":)") + (enabled ? "true" : "false") + R"(,"serviceId":"urn:vantrel-com:serviceId:)" +
         id + R"(","url":"/control/)" + id + R"(","eventUrl":"/event/)" + id +
         R"(","scpdUrl":"/scpd/)" + id + R"(.xml","ns":"urn:schemas-vantrel-com:service:)" + id +
         R"(","extra":1})";
}

const char* const kDescription = R"(<?xml version="1.0"?>
<!DOCTYPE root [<!ENTITY maker "Vantrel &amp; Co">]>
<root xmlns="urn:schemas-upnp-org:device-1-0" xmlns:x="urn:other">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <x:device><x:deviceType>foreign</x:deviceType></x:device>
  <device>
    <deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>
    <friendlyName>%%friendlyName%% (%%channelId%%)</friendlyName>
    <manufacturer>&maker;</manufacturer>
    <UDN>uuid:root</UDN>
    <x:note>ignored</x:note>
    <serviceList><service><serviceType>never read</serviceType></service></serviceList>
    <deviceList>
      <device>
        <deviceType>urn:schemas-vantrel-com:device:Vantrel:1</deviceType>
        <friendlyName>Vantrel</friendlyName>
        <UDN>uuid:vantrel</UDN>
        <deviceList>
          <device>
            <deviceType>urn:schemas-vantrel-com:device:Camera:1</deviceType>
            <friendlyName>Camera</friendlyName>
            <UDN>uuid:camera</UDN>
            <UPC>123</UPC>
          </device>
        </deviceList>
      </device>
      <device>
        <deviceType>urn:schemas-vantrel-com:device:AlarmArray:1</deviceType>
        <friendlyName>Alarms</friendlyName>
        <UDN>uuid:alarms</UDN>
      </device>
      <device>
        <deviceType>urn:schemas-vantrel-com:device:Unknown:1</deviceType>
        <friendlyName>Unknown</friendlyName>
      </device>
    </deviceList>
  </device>
</root>
)";

class UpnpModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.texts["urn:schemas-vantrel-com:device:Vantrel:1"] = R"({"services":[]})";
    services_.texts["urn:schemas-vantrel-com:device:Camera:1"] =
        R"({"services":[)" + Service("MotionDetection-1") + "," + Service("Off", false) + "," +
        Service("VideoAnalytics-2") + "]}";
    services_.texts["urn:schemas-vantrel-com:device:AlarmArray:1"] =
        R"({"services":[)" + Service("AlarmArrayConfiguration-1") + "]}";
  }

  FakeServices services_;
};

TEST_F(UpnpModelTest, EscapesEachByteAsTheDescriptionNeedsIt) {
  const struct {
    std::string in;
    std::string out;
  } kCases[] = {
      {"a b", "a b"},
      {"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
      {"x\r\ny", "x&#13;&#10;y"},
      {"\t", "&#9;"},
      {"\xc3\xa9", "&#195;&#169;"},
      {"\x7f", "\x7f"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SimpleXml::Encode(c.in), c.out);
  }
  SimpleXml xml;
  xml.Start("a", SimpleXml::Attributes{{"k", "<v>"}, {"j", "2"}});
  xml.WriteOptional("skip", "");
  xml.Write("b", "");
  xml.End();
  xml.End();
  EXPECT_EQ(xml.GetXml(), "<?xml version=\"1.0\"?>\n<a k=\"&lt;v&gt;\" j=\"2\"><b></b></a>");
}

TEST_F(UpnpModelTest, EmptyModelSerialisesToABareDevice) {
  TempDir dir;
  UpnpRootDevice root(nullptr);
  EXPECT_EQ(root.GetLastSerializedChecksum(), "");
  EXPECT_THROW(root.GetRootDevice(), tavik::osa::Exception);
  EXPECT_THROW(root.GetService("x"), tavik::osa::Exception);
  root.SerializeToXml(dir / "Device.xml");
  const std::string text = ReadFile(dir / "Device.xml");
  EXPECT_EQ(text,
            "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
            "<specVersion><major>1</major><minor>0</minor></specVersion><device><deviceType>"
            "</deviceType><friendlyName></friendlyName><UDN></UDN></device></root>");
  EXPECT_EQ(root.GetLastSerializedChecksum(),
            RunCommand("md5sum '" + dir / "Device.xml" + "' | cut -c1-32"));
}

TEST_F(UpnpModelTest, GeneratesTheTreeWithServicesFromTheRegistry) {
  LogRecorder log;
  UpnpRootDevice root(&services_);
  root.GenerateFromXml("http://0.0.0.0/Device.xml", kDescription);
  const UpnpDevice& basic = root.GetRootDevice();
  EXPECT_EQ(basic.deviceType, "urn:schemas-upnp-org:device:Basic:1");
  EXPECT_EQ(basic.manufacturer, "Vantrel & Co");
  EXPECT_EQ(basic.friendlyNameTemplate, "%%friendlyName%% (%%channelId%%)");
  EXPECT_TRUE(basic.services.empty());
  EXPECT_EQ(basic.descriptionUrl, "http://0.0.0.0/Device.xml");
  ASSERT_EQ(basic.devices.size(), 3u);

  std::list<const UpnpDevice*> list;
  root.GetDeviceList(list);
  std::vector<std::string> udns;
  for (const UpnpDevice* d : list)
    udns.push_back(d->UDN);
  EXPECT_EQ(udns, (std::vector<std::string>{"uuid:root", "uuid:vantrel", "uuid:camera",
                                            "uuid:alarms", ""}));
  // The registry was never asked for the basic device.
  EXPECT_EQ(services_.asked,
            (std::vector<std::string>{"urn:schemas-vantrel-com:device:Vantrel:1",
                                      "urn:schemas-vantrel-com:device:Camera:1",
                                      "urn:schemas-vantrel-com:device:AlarmArray:1"}));
  // An unknown type gets no services, with a warning naming it.
  bool warned = false;
  for (const auto& line : log.Lines())
    warned = warned || line.find("urn:schemas-vantrel-com:device:Unknown:1") != std::string::npos;
  EXPECT_TRUE(warned);

  const UpnpDevice* camera = root.GetDevice("urn:schemas-vantrel-com:device:Camera");
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(camera->services.size(), 2u);
  EXPECT_EQ(camera->services.front().serviceId, "urn:vantrel-com:serviceId:MotionDetection-1");
  EXPECT_EQ(camera->services.front().controlURL, "/control/MotionDetection-1");
  EXPECT_EQ(camera->services.front().eventSubURL, "/event/MotionDetection-1");
  EXPECT_EQ(camera->services.front().SCPDURL, "/scpd/MotionDetection-1.xml");
  EXPECT_EQ(camera->services.front().serviceType,
            "urn:schemas-vantrel-com:service:MotionDetection-1");
  // Look-ups: first in depth-first order; a service field finds its device.
  EXPECT_EQ(root.GetDevice("urn:schemas-vantrel-com:device")->UDN, "uuid:vantrel");
  EXPECT_EQ(root.GetDevice("/event/AlarmArrayConfiguration-1")->UDN, "uuid:alarms");
  EXPECT_EQ(root.GetDevice("")->UDN, "uuid:root");
  EXPECT_EQ(root.GetDevice("nowhere"), nullptr);
  EXPECT_EQ(root.GetService("VideoAnalytics")->controlURL, "/control/VideoAnalytics-2");
  EXPECT_EQ(root.GetService("nowhere"), nullptr);

  // A second generation changes nothing.
  root.GenerateFromXml("http://other/Device.xml",
                       R"(<root xmlns="urn:schemas-upnp-org:device-1-0"><device/></root>)");
  EXPECT_EQ(root.GetUrl(), "http://0.0.0.0/Device.xml");
  std::ostringstream printed;
  printed << root;
  EXPECT_EQ(printed.str(), "\n" + std::string(61, '=') + "\n\n");
}

TEST_F(UpnpModelTest, RefusesDocumentsWithoutADeviceOfTheNamespace) {
  const struct {
    const char* document;
    const char* message;
  } kCases[] = {
      {"<root><device><UDN>x</UDN></device></root>", "Root device empty"},
      {R"(<root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion/></root>)",
       "Root device empty"},
      {"<root><device>", "Failed to parse http://x/D.xml"},
      {"", "Failed to parse http://x/D.xml"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.document);
    UpnpRootDevice root(&services_);
    try {
      root.GenerateFromXml("http://x/D.xml", c.document);
      ADD_FAILURE() << "no exception";
    } catch (const tavik::osa::Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_THROW(root.GetRootDevice(), tavik::osa::Exception);
  }
  // A services text that is not JSON still fails the generation.
  services_.texts["urn:schemas-vantrel-com:device:Camera:1"] = "not json";
  UpnpRootDevice root(&services_);
  EXPECT_ANY_THROW(root.GenerateFromXml("http://x/D.xml", kDescription));
  EXPECT_THROW(root.GetRootDevice(), tavik::osa::Exception);
}

TEST_F(UpnpModelTest, WritesAValidDescriptionOnlyWhenItChanged) {
  TempDir dir;
  const std::string path = dir / "Device.xml";
  UpnpRootDevice root(&services_);
  root.GenerateFromXml("http://0.0.0.0/Device.xml", kDescription);
  {
    tavik::osa::MutexAutoLock lock(&root.GetLock());
    root.GetDevice("uuid:camera")->friendlyName = "A&B <\"x'y\">\r\n\xc3\xa9";
    root.GetDevice("uuid:root")->manufacturer = "";
  }
  root.SerializeToXml(path);
  const std::string checksum = root.GetLastSerializedChecksum();
  ASSERT_EQ(checksum.size(), 32u);
  EXPECT_EQ(checksum, RunCommand("md5sum '" + path + "' | cut -c1-32"));
  EXPECT_EQ(RunCommand("xmllint --noout '" + path + "' 2>&1; echo $?"), "0");
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("<friendlyName>A&amp;B &lt;&quot;x&apos;y&quot;&gt;&#13;&#10;&#195;&#169;"
                      "</friendlyName>"),
            std::string::npos);
  EXPECT_EQ(text.find("<manufacturer>"), std::string::npos);
  EXPECT_NE(text.find("<UDN>uuid:camera</UDN><UPC>123</UPC>"), std::string::npos);
  EXPECT_NE(text.find("<serviceList><service><serviceType>urn:schemas-vantrel-com:service:"
                      "MotionDetection-1</serviceType><serviceId>"),
            std::string::npos);
  EXPECT_EQ(text.find("never read"), std::string::npos);
  EXPECT_EQ(text.find("foreign"), std::string::npos);
  // xmllint reads the same friendly name back; each byte from 128 is a
  // character reference of its own (U+00C3, U+00A9), as the VMS expects.
  EXPECT_EQ(RunCommand("xmllint --xpath \"string(//*[local-name()='UDN'][.='uuid:camera']/"
                       "../*[local-name()='friendlyName'])\" '" +
                       path + "' | od -An -tx1 | tr -d ' \\n'"),
            "412642203c22782779223e0d0ac383c2a90a");

  // Unchanged: the file is left alone (same inode, same time).
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  usleep(20000);
  root.SerializeToXml(path);
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(root.GetLastSerializedChecksum(), checksum);
}

TEST_F(UpnpModelTest, AFailedWriteKeepsTheOldChecksumAndFile) {
  TempDir dir;
  const std::string path = dir / "out/Device.xml";
  fs::create_directories(dir / "out");
  LogRecorder log;
  UpnpRootDevice root(&services_);
  root.GenerateFromXml("http://0.0.0.0/Device.xml", kDescription);
  root.SerializeToXml(path);
  const std::string checksum = root.GetLastSerializedChecksum();
  const std::string old_text = ReadFile(path);
  {
    tavik::osa::MutexAutoLock lock(&root.GetLock());
    root.GetDevice("uuid:camera")->friendlyName = "changed";
  }
  // A folder nobody can write to, not even root: a read-only bind would need
  // privileges, so the output path names a folder that is a file.
  root.SerializeToXml(dir / "out/Device.xml/x");
  EXPECT_EQ(root.GetLastSerializedChecksum(), checksum);
  EXPECT_EQ(ReadFile(path), old_text);
  EXPECT_FALSE(log.At(tavik::core::Logger::kError).empty());
  // The next serialisation retries and succeeds.
  root.SerializeToXml(path);
  EXPECT_NE(root.GetLastSerializedChecksum(), checksum);
  EXPECT_NE(ReadFile(path).find("changed"), std::string::npos);
  // No temporary file is left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "out"))
    ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(UpnpModelTest, ServicesTextsKeepOnlyEnabledServices) {
  VantrelServicesHelper helper(nullptr);
  std::list<UpnpService> out;
  helper.GetServicesFromString(
      R"({"services":[)" + Service("A", false) + "," + Service("B") + "]}", out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.front().serviceId, "urn:vantrel-com:serviceId:B");
  // Failures throw; what was appended before stays.
  for (const std::string& text :
       {std::string("not json"), std::string("{}"), std::string(R"({"services":{}})"),
        R"({"services":[)" + Service("C") + R"(,{"enabled":true}]})",
        std::string(R"({"services":[{"enabled":"yes"}]})")}) {
    SCOPED_TRACE(text);
    EXPECT_ANY_THROW(helper.GetServicesFromString(text, out));
  }
  EXPECT_EQ(out.size(), 2u);
  EXPECT_ANY_THROW(helper.GetServicesAsString("x"));
}

}  // namespace
}  // namespace castrel::events
