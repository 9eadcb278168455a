// The firmware update service's manifest check and update start: manifests
// as files and from python3's http.server, strict and not, and the update
// program's arguments through the recording stand-in.
#include "tavik/vorlan/UpdateService.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/interfaces/ISystemPolicyV1Provider.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"

namespace tavik::vorlan {
namespace {

using Policy = imp::ProviderImp<interfaces::ISystemPolicyV1Provider>;

// The system policy service's answer, or a failing call.
class FakePolicy : public interfaces::ISystemPolicyV1Provider {
 public:
  explicit FakePolicy(std::string answer) : answer_(std::move(answer)) {}
  std::string Get(const std::string& request) override {
    request_ = request;
    if (answer_.empty())
      throw osa::Exception(std::string("no policy service"));
    return answer_;
  }
  std::string request_;

 private:
  std::string answer_;
};

class UpdateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/update-service-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    service_.reset();
    env_.reset();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // An environment of family F, model TV-1, installed version 2.1.5.F, with
  // the policy's answer (none: no policy object).
  UpdateService& Service(const std::optional<std::string>& policy) {
    core::IniFile settings;
    settings.SetValue("Device/ReadOnly", "FirmwareVersion", "2.1.5.F");
    settings.SetValue("Device/ReadOnly", "HardwareFamily", "F");
    settings.SetValue("Castrel/Compatibility/UpdateService", "UpdateScript",
                      std::string(TAVIK_SOURCE_DIR) + "/platform/stubs/fwupdate");
    settings.SetValue("Castrel/Compatibility/UpdateService", "ManifestUrl",
                      "http://0.0.0.0:80/pkg/Manifest.xml");
    service_.reset();
    env_.reset();
    env_ = std::make_unique<VorlanEnv>(settings, nullptr);
    if (policy) {
      fake_ = new FakePolicy(*policy);
      env_->AddImp(TypeInfo::Of<Policy>(), new Policy(fake_));
    }
    service_ = std::make_unique<UpdateService>(env_.get());
    return *service_;
  }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  std::string dir_;
  std::unique_ptr<VorlanEnv> env_;
  std::unique_ptr<UpdateService> service_;
  FakePolicy* fake_ = nullptr;
};

// A manifest with the elements that are given (nullptr: left out).
std::string Manifest(const char* version, const char* model, const char* family) {
  std::string text = "<moduleCatalog>";
  if (version)
    text += std::string("<packageVersion>") + version + "</packageVersion>";
  if (model)
    text += std::string("<modelName>") + model + "</modelName>";
  if (family)
    text += std::string("<hardwareFamily>") + family + "</hardwareFamily>";
  return text + "<modules/></moduleCatalog>";
}

TEST_F(UpdateServiceTest, ManifestsDecideWhetherAPackageMayBeInstalled) {
  const struct {
    bool strict;
    const char* version;
    const char* model;
    const char* family;
    bool allowed;
  } kCases[] = {
      {false, "2.1.0", "TV-1", nullptr, true},  // three parts: no version checks
      {false, "2.1.0", "TV-2", nullptr, false},
      {false, "0.9", "TV-1", nullptr, true},
      {false, "1.3.9.F", "TV-1", nullptr, false},
      {false, "1.4.0.F", "TV-1", nullptr, true},
      {false, "2.0.0.G", "TV-1", nullptr, false},
      {false, "2.0.0.12.F.x", "TV-1", nullptr, true},
      {false, "2.0.0.12.G.x", "TV-1", nullptr, false},
      {false, "x.1.0.F", "TV-1", nullptr, false},
      {false, "2.y.0.F", "TV-1", nullptr, false},
      {false, "0x2.1.0.F", "TV-1", nullptr, true},
      {false, "2.0.0.F", "TV-1", "F", true},
      {false, "2.0.0.F", "TV-1", "G", false},
      {false, nullptr, "TV-1", nullptr, true},  // no version: no version checks
      {false, "2.1.4.F", "TV-1", nullptr, true},
      {true, "2.1.4.F", "TV-1", nullptr, false},
      {true, "2.1.5-rc1.F", "TV-1", nullptr, true},
      {true, "2.1.5.F", "TV-1", nullptr, true},
      {true, "2.2.0.F", "TV-1", nullptr, true},
      {true, "3.0.F", "TV-1", nullptr, true},
      {true, "2.1.F", "TV-1", nullptr, true},  // three parts in all
      {true, "2.1.5.1.F", "TV-1", nullptr, true},
      {true, "2.1.q.F", "TV-1", nullptr, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.version ? c.version : "-") + (c.strict ? " strict" : ""));
    UpdateService& service = Service(std::string(c.strict ? R"({"PasswordLevel":1})" : "{}"));
    const std::string path = Write("m.xml", Manifest(c.version, c.model, c.family));
    EXPECT_EQ(service.CheckManifest("TV-1", path), c.allowed);
  }
  EXPECT_EQ(fake_->request_, R"({"settings":["PasswordLevel"]})");
}

TEST_F(UpdateServiceTest, UnreadableManifestsThrowAndStartNothing) {
  UpdateService& service = Service(std::nullopt);
  const struct {
    std::string text;
    std::string error;
  } kCases[] = {
      {"<moduleCatalog><packageVersion/></moduleCatalog>", "xmlString was NULL"},
      {Manifest("2.0.0.F", "TV-1", ""), "xmlString was NULL"},
      {"<moduleCatalog>", "Failed to parse document at "},
      {"not xml", "Failed to parse document at "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::string path = Write("bad.xml", c.text);
    try {
      service.BeginUpdate("TV-1", path, "http://192.0.2.1/pkg");
      ADD_FAILURE() << "no exception";
    } catch (const osa::Exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
  EXPECT_THROW(service.CheckManifest("TV-1", dir_ + "/missing.xml"), osa::Exception);
  EXPECT_FALSE(std::ifstream(dir_ + "/stubs/calls").good());
}

TEST_F(UpdateServiceTest, ExternalEntitiesStayUnexpanded) {
  const std::string secret = Write("secret.txt", "-leaked");
  UpdateService& service = Service(std::nullopt);
  const std::string path =
      Write("entity.xml", "<?xml version=\"1.0\"?><!DOCTYPE moduleCatalog [<!ENTITY x SYSTEM \"" +
                              secret +
                              "\">]><moduleCatalog><modelName>TV-1&x;</modelName>"
                              "</moduleCatalog>");
  // Expanded, the model name would read "TV-1-leaked".
  EXPECT_TRUE(service.CheckManifest("TV-1", path));
}

TEST_F(UpdateServiceTest, StrictnessFollowsThePasswordLevel) {
  const struct {
    std::optional<std::string> answer;
    bool strict;
  } kCases[] = {
      {R"({"PasswordLevel":1})", true},
      {R"({"PasswordLevel":1.4})", true},
      {R"({"PasswordLevel":0.4})", false},
      {R"({"PasswordLevel":1.6})", false},
      {R"({"PasswordLevel":"1"})", false},
      {"[1]", false},
      {"{}", false},
      {std::nullopt, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answer ? *c.answer : "no policy object");
    UpdateService& service = Service(c.answer);
    // Behind the installed 2.1.5, refused only when strict.
    EXPECT_EQ(service.CheckManifest("TV-1", Write("m.xml", Manifest("2.1.4.F", "TV-1", nullptr))),
              !c.strict);
  }
  // A policy service that fails: no service object.
  EXPECT_THROW(Service(std::string()), osa::Exception);
}

TEST_F(UpdateServiceTest, UpdateProgramGetsEachLocationAsOneArgument) {
  setenv("TAVIK_STUB_DIR", (dir_ + "/stubs").c_str(), 1);
  UpdateService& service = Service(std::nullopt);
  EXPECT_EQ(service.GetCurrentPackageVersion(), "2.1.5.F");
  const std::string manifest =
      Write("man ifest 'q' \"d\" $(touch x).xml", Manifest("2.2.0.F", "TV-1", "F"));
  const std::string update = "http://192.0.2.1/a b;'c' $(touch y)`z`";
  EXPECT_TRUE(service.BeginUpdate("TV-1", manifest, update));
  EXPECT_FALSE(service.BeginUpdate("TV-2", manifest, update));
  std::ifstream calls(dir_ + "/stubs/calls");
  std::vector<std::string> lines;
  for (std::string line; std::getline(calls, line);)
    lines.push_back(line);
  EXPECT_EQ(lines, std::vector<std::string>{"fwupdate\t" + update + "\tTV-1\t" + manifest});
  EXPECT_NE(access("x", F_OK), 0);
  EXPECT_NE(access("y", F_OK), 0);
}

TEST_F(UpdateServiceTest, ManifestsComeFromHttpToo) {
  Write("Manifest.xml", Manifest("2.2.0.F", "TV-1", "F"));
  Write("Old.xml", Manifest("1.2.0.F", "TV-1", "F"));
  tavik::testing::ChildProcess server(
      {TAVIK_PYTHON, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir_});
  // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
  const std::string line = server.ReadLine();
  const auto at = line.find("(http://");
  ASSERT_NE(at, std::string::npos) << line;
  const std::string base = line.substr(at + 1, line.find(')', at) - at - 1);
  UpdateService& service = Service(std::nullopt);
  EXPECT_TRUE(service.CheckManifest("TV-1", base + "Manifest.xml"));
  EXPECT_FALSE(service.CheckManifest("TV-1", base + "Old.xml"));
  EXPECT_THROW(service.CheckManifest("TV-1", base + "Missing.xml"), osa::Exception);
}

}  // namespace
}  // namespace tavik::vorlan
