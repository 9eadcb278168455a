#include "DeviceInformationTarget.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

struct Tags {
  unsigned int product = 42;
  std::string board = "B";
  std::string date = "1234";
  std::string model = "TV-3120";
  std::string serial = "00408C000001";
};

class FakeTags : public devinfod::IProductTags {
 public:
  explicit FakeTags(Tags tags) : tags_(std::move(tags)) {}
  unsigned int get_product_number() override { return tags_.product; }
  std::string get_board_rev() override { return tags_.board; }
  std::string get_date_code() override { return tags_.date; }
  std::string get_model_number() override { return tags_.model; }
  std::string get_serial_number() override { return tags_.serial; }

 private:
  Tags tags_;
};

// The ten get_all texts, in their order.
using Answer = std::array<std::string, 10>;

Answer GetAll(VmarkApiDeviceInformationTargetImpl& target) {
  std::array<char*, 10> out{};
  EXPECT_EQ(target.getAll(&out[0], &out[1], &out[2], &out[3], &out[4], &out[5], &out[6], &out[7],
                          &out[8], &out[9]),
            VMARK_CORE_STATUS_NO_ERROR);
  Answer answer;
  for (std::size_t i = 0; i < out.size(); ++i) {
    answer[i] = out[i] != nullptr ? out[i] : "<null>";
    std::free(out[i]);
  }
  return answer;
}

class DeviceInformationTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("devinfo-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  devinfod::IdentitySources Sources(Tags tags, const std::string& version) {
    devinfod::IdentitySources sources;
    sources.version_path = (dir_ / "version").string();
    if (version != "<none>")
      std::ofstream(sources.version_path) << version;
    sources.uname = [](struct utsname* name) {
      std::strcpy(name->sysname, "Linux");
      std::strcpy(name->machine, "x86_64");
      return 0;
    };
    sources.tags = [tags] { return std::make_unique<FakeTags>(tags); };
    return sources;
  }

  std::filesystem::path dir_;
};

TEST_F(DeviceInformationTargetTest, ComposesTheIdentityFromItsSources) {
  VmarkApiDeviceInformationTargetImpl target(nullptr, Sources(Tags{}, "1.2.3\nbuild 7\n"));
  const Answer expected = {
      "TV-3120",      "TV-3120",      "1.2.3",  "0042-B-1234",
      "00408C000001", "00408C000001", "0042-B", "IP Camera - TV-3120-00408C000001",
      "Linux",        "x86_64"};
  EXPECT_EQ(GetAll(target), expected);
}

TEST_F(DeviceInformationTargetTest, ReadsTheFirstLineOfTheVersionFile) {
  const struct {
    std::string file;
    std::string version;
  } kCases[] = {
      {"1.2.3\nbuild 7\n", "1.2.3"},
      {"4.5", "4.5"},
      {"<none>", "unavailable"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove(dir_ / "version");
    VmarkApiDeviceInformationTargetImpl target(nullptr, Sources(Tags{}, c.file));
    EXPECT_EQ(GetAll(target)[2], c.version);
  }
}

TEST_F(DeviceInformationTargetTest, ComposedTextsAreCutAtSixtyThreeCharacters) {
  Tags tags;
  tags.model = std::string(80, 'M');
  tags.board = std::string(70, 'R');
  tags.product = 3000000000u;
  VmarkApiDeviceInformationTargetImpl target(nullptr, Sources(tags, "1"));
  const Answer answer = GetAll(target);
  EXPECT_EQ(answer[0], tags.model);  // plain texts are not cut
  EXPECT_EQ(answer[7], ("IP Camera - " + tags.model).substr(0, 63));
  EXPECT_EQ(answer[6], ("3000000000-" + tags.board).substr(0, 63));
  EXPECT_EQ(answer[3].size(), 63u);
}

TEST_F(DeviceInformationTargetTest, ProductNumbersPrintUnsignedWithFourDigitsAtLeast) {
  const struct {
    unsigned int product;
    std::string family;
  } kCases[] = {{0, "0000-B"}, {7, "0007-B"}, {12345, "12345-B"}, {4294967295u, "4294967295-B"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.product);
    Tags tags;
    tags.product = c.product;
    VmarkApiDeviceInformationTargetImpl target(nullptr, Sources(tags, "1"));
    EXPECT_EQ(GetAll(target)[6], c.family);
  }
}

TEST_F(DeviceInformationTargetTest, AFailedUnameKeepsTheDefaults) {
  auto sources = Sources(Tags{}, "1");
  sources.uname = [](struct utsname*) {
    errno = EFAULT;
    return -1;
  };
  VmarkApiDeviceInformationTargetImpl target(nullptr, sources);
  const Answer answer = GetAll(target);
  EXPECT_EQ(answer[8], "Linux");
  EXPECT_EQ(answer[9], "arm");
}

TEST_F(DeviceInformationTargetTest, AnEepromFailureReachesTheCaller) {
  auto sources = Sources(Tags{}, "1");
  sources.tags = []() -> std::unique_ptr<devinfod::IProductTags> {
    throw std::runtime_error("eeprom unreadable");
  };
  EXPECT_THROW(VmarkApiDeviceInformationTargetImpl(nullptr, sources), std::runtime_error);
}

TEST_F(DeviceInformationTargetTest, GetAllNeedsEmptyOutputPlaces) {
  VmarkApiDeviceInformationTargetImpl target(nullptr, Sources(Tags{}, "1"));
  for (std::size_t bad = 0; bad < 10; ++bad) {
    SCOPED_TRACE(bad);
    for (const bool null_place : {true, false}) {
      std::array<char*, 10> out{};
      char taken[] = "taken";
      char** places[10];
      for (std::size_t i = 0; i < 10; ++i)
        places[i] = &out[i];
      if (null_place)
        places[bad] = nullptr;
      else
        out[bad] = taken;
      EXPECT_EQ(target.getAll(places[0], places[1], places[2], places[3], places[4], places[5],
                              places[6], places[7], places[8], places[9]),
                VMARK_CORE_STATUS_INVALID_PARAMS);
      for (std::size_t i = 0; i < 10; ++i) {
        if (i != bad) {
          EXPECT_EQ(out[i], nullptr);
        }
      }
    }
  }
}

}  // namespace
