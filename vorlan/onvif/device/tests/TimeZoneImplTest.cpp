// The system side of the time zones on this machine's real files, inside
// scripts/isolate with copy-on-write overlays over /etc and
// /usr/share/zoneinfo: the zone compiler is Debian's zic (behind a recording
// wrapper first on PATH) and glibc reads back what it wrote.
#include "tavik/vorlan/TimeZoneImpl.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tavik/osa/Exception.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/TimeZone.h"
#include "tavik/vorlan/TimeZoneTables.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/DaylightSavingsFlagImp.h"

namespace tavik::vorlan {
namespace {

namespace fs = std::filesystem;

const char* const kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
const char* const kLocaltime = "/etc/localtime";

bool IsMountPoint(const std::string& path) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (point == path)
      return true;
  }
  return false;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Error(const std::function<void()>& call) {
  try {
    call();
    return "no error";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::vector<std::string> RulesFiles() {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/tmp")) {
    if (entry.path().filename().string().rfind("rules", 0) == 0)
      found.push_back(entry.path());
  }
  return found;
}

class TimeZoneImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Never the machine's own files.
    ASSERT_TRUE(IsMountPoint("/etc") && IsMountPoint("/usr/share/zoneinfo"))
        << "run inside scripts/isolate with both overlays";
    // The camera's Greenwich zones take the place of the alias link.
    if (fs::is_symlink("/usr/share/zoneinfo/Greenwich")) {
      fs::remove("/usr/share/zoneinfo/Greenwich");
      const std::string zones =
          std::string(TAVIK_SOURCE_DIR) + "/vorlan/onvif/device/zoneinfo/greenwich.zi";
      ASSERT_EQ(std::system(("zic '" + zones + "' 2>/dev/null").c_str()), 0);
    }
    char pattern[] = "/tmp/tz-impl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The wrapper records each run's arguments and what the file held.
    WriteProgram("zic",
                 "#!/bin/sh\n"
                 "echo \"$*\" >>'" +
                     (dir_ / "zic-calls").string() +
                     "'\n"
                     "cat \"$1\" >>'" +
                     (dir_ / "zic-input").string() +
                     "'\n"
                     "exec /usr/sbin/zic \"$@\"\n");
    setenv("PATH", (dir_.string() + ":" + getenv("PATH")).c_str(), 1);
    unsetenv("TZ");
  }

  void TearDown() override {
    if (!dir_.empty())
      fs::remove_all(dir_);
  }

  void WriteProgram(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    fs::permissions(dir_ / name, fs::perms::owner_all);
  }
  static void Link(const std::string& target) {
    fs::remove(kLocaltime);
    fs::create_symlink(target, kLocaltime);
  }
  static void WriteZoneFile(const std::string& bytes) {
    fs::remove(kLocaltime);
    std::ofstream(kLocaltime, std::ios::binary) << bytes;
  }
  std::vector<std::string> ZicCalls() const {
    std::vector<std::string> calls;
    std::istringstream in(Read(dir_ / "zic-calls"));
    for (std::string line; std::getline(in, line);)
      calls.push_back(line);
    return calls;
  }
  // The UTC offset glibc gives an instant in the system zone.
  static long LocalOffset(std::time_t when) {
    tzset();
    std::tm local{};
    localtime_r(&when, &local);
    return local.tm_gmtoff;
  }

  fs::path dir_;
  TimeZoneImpl impl_;
};

TEST_F(TimeZoneImplTest, SystemZoneIsReadFromTheLinkAndTheFileFooter) {
  Link("/usr/share/zoneinfo/Europe/Berlin");
  EXPECT_EQ(impl_.SystemTimeZoneAsRegion(), "Europe/Berlin");
  EXPECT_EQ(impl_.SystemTimeZoneAsPosix(), kBerlin);

  // A plain file: no region, while its last line still gives the text.
  fs::remove(kLocaltime);
  fs::copy_file("/usr/share/zoneinfo/Europe/Berlin", kLocaltime);
  EXPECT_EQ(Error([&] { impl_.SystemTimeZoneAsRegion(); }), "Can't retrieve timezone");
  EXPECT_EQ(impl_.SystemTimeZoneAsPosix(), kBerlin);

  // A link elsewhere.
  fs::copy_file("/usr/share/zoneinfo/Europe/Berlin", dir_ / "Berlin");
  Link((dir_ / "Berlin").string());
  EXPECT_EQ(Error([&] { impl_.SystemTimeZoneAsRegion(); }), "Can't retrieve timezone");
  EXPECT_EQ(impl_.SystemTimeZoneAsPosix(), kBerlin);

  // A target longer than 127 bytes would be cut: it is refused instead.
  Link("/usr/share/zoneinfo/" + std::string(108, 'x'));
  EXPECT_EQ(Error([&] { impl_.SystemTimeZoneAsRegion(); }), "Can't retrieve timezone");
  Link("/usr/share/zoneinfo/" + std::string(107, 'x'));
  EXPECT_EQ(impl_.SystemTimeZoneAsRegion(), std::string(107, 'x'));
}

TEST_F(TimeZoneImplTest, FooterIsTheLastLineOfTheLastBytes) {
  const std::string binary(200, '\x01');
  const std::string long_text(70, 'A');
  const struct {
    std::string bytes;
    std::string posix;  // empty: "Can't retrieve timezone"
  } kCases[] = {
      {binary + "\nEST5\n", "EST5"},
      {binary + "\n" + std::string(62, 'B') + "\n", std::string(62, 'B')},
      {binary + std::string(63, 'C') + "\n", std::string(63, 'C')},
      {binary + "\n" + long_text + "\n", long_text.substr(7)},
      {binary + "\nEST5", ""},  // an old file without footer
      {"\nEST5\n", ""},         // shorter than the footer's bytes
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes.size());
    WriteZoneFile(c.bytes);
    if (c.posix.empty())
      EXPECT_EQ(Error([&] { impl_.SystemTimeZoneAsPosix(); }), "Can't retrieve timezone");
    else
      EXPECT_EQ(impl_.SystemTimeZoneAsPosix(), c.posix);
  }
  fs::remove(kLocaltime);
  EXPECT_EQ(Error([&] { impl_.SystemTimeZoneAsPosix(); }), "Can't retrieve timezone");
}

TEST_F(TimeZoneImplTest, GreenwichZonesReadBackAsTheirTableTexts) {
  int count = 0;
  for (const auto& pair : RegionToPosixTable()) {
    const std::string region = pair.key;
    if (region.rfind("Greenwich/", 0) != 0)
      continue;
    SCOPED_TRACE(region);
    Link("/usr/share/zoneinfo/" + region);
    EXPECT_EQ(impl_.SystemTimeZoneAsPosix(), pair.value);
    ++count;
  }
  EXPECT_EQ(count, 54);
  Link("/usr/share/zoneinfo/Greenwich/GMT-5.5");
  EXPECT_EQ(LocalOffset(0), -19800);
}

TEST_F(TimeZoneImplTest, RegionZoneIsOnlyLinked) {
  Link("/usr/share/zoneinfo/Greenwich/GMT");
  TimeZoneInfo::GetInstance(new TimeZoneImpl());
  TimeZone zone("Europe/Berlin");
  impl_.SetSystemTimeZone(&zone);
  EXPECT_EQ(fs::read_symlink(kLocaltime), "/usr/share/zoneinfo/Europe/Berlin");
  EXPECT_EQ(ZicCalls(), std::vector<std::string>{});
  EXPECT_EQ(LocalOffset(1751328000), 7200);  // 2025-07-01, daylight time
  // Committed, the system reports it.
  TimeZone tokyo(":Asia/Tokyo");
  EXPECT_TRUE(tokyo.Commit());
  EXPECT_EQ(TimeZone().AsRegion(), "Asia/Tokyo");
}

TEST_F(TimeZoneImplTest, CustomZoneIsCompiledOnceAndLinked) {
  Link("/usr/share/zoneinfo/Europe/Berlin");
  TimeZoneInfo::GetInstance(new TimeZoneImpl());
  TimeZone zone("XXX3YYY,M10.1.0,M3.3.0");
  ASSERT_TRUE(zone.IsCustom());
  EXPECT_TRUE(zone.Commit());
  EXPECT_FALSE(zone.IsCustom());

  const auto calls = ZicCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].size(), std::strlen("/tmp/rulesXXXXXX"));
  EXPECT_EQ(calls[0].rfind("/tmp/rules", 0), 0u);
  EXPECT_EQ(Read(dir_ / "zic-input"), zone.AsRule());
  EXPECT_EQ(RulesFiles(), std::vector<std::string>{});
  EXPECT_EQ(fs::read_symlink(kLocaltime), "/usr/share/zoneinfo/Greenwich/Custom");
  EXPECT_EQ(impl_.SystemTimeZoneAsRegion(), "Greenwich/Custom");
  EXPECT_EQ(impl_.SystemTimeZoneAsPosix(), "XXX3YYY,M10.1.0,M3.3.0");
  EXPECT_EQ(LocalOffset(1751328000), -10800);  // 2025-07-01, standard time
  EXPECT_EQ(LocalOffset(1735689600), -7200);   // 2025-01-01, daylight time
  const TimeZone system;
  EXPECT_EQ(system.AsRegion(), "Greenwich/Custom");
  EXPECT_EQ(system.AsPosix(), "XXX3YYY,M10.1.0,M3.3.0");
  // The same text again is the system's: nothing to commit.
  EXPECT_TRUE(TimeZone("XXX3YYY,M10.1.0,M3.3.0").IsSystemTimeZone());
}

TEST_F(TimeZoneImplTest, FailedCompilationLeavesNoRulesFile) {
  Link("/usr/share/zoneinfo/Europe/Berlin");
  TimeZoneInfo::GetInstance(new TimeZoneImpl());
  WriteProgram("zic", "#!/bin/sh\necho \"$*\" >>'" + (dir_ / "zic-calls").string() + "'\nexit 1\n");
  TimeZone zone("XXX3YYY,M10.1.0,M3.3.0");
  try {
    impl_.SetSystemTimeZone(&zone);
    ADD_FAILURE() << "no fault";
  } catch (const IFaultException& e) {
    EXPECT_EQ(e.GetSubcode(), "ter:Action");
  }
  EXPECT_EQ(ZicCalls().size(), 1u);
  EXPECT_EQ(RulesFiles(), std::vector<std::string>{});
  EXPECT_EQ(fs::read_symlink(kLocaltime), "/usr/share/zoneinfo/Europe/Berlin");

  // A source that cannot be written runs no compiler.
  TimeZone zero_based("XXX3YYY,0,J100");
  EXPECT_EQ(Error([&] { impl_.SetSystemTimeZone(&zero_based); }),
            "zero-based Julian day is not supported");
  EXPECT_EQ(ZicCalls().size(), 1u);
  EXPECT_EQ(RulesFiles(), std::vector<std::string>{});
}

TEST_F(TimeZoneImplTest, ClockGoesToTheClockFile) {
  setenv("TAVIK_CLOCK_FILE", (dir_ / "clock").c_str(), 1);
  impl_.SetTime(VorlanTime(std::string("2031-05-06T07:08:09+02:00")));
  EXPECT_EQ(Read(dir_ / "clock"), "2031-05-06T05:08:09.000000Z\n");
  setenv("TAVIK_CLOCK_FILE", (dir_ / "missing" / "clock").c_str(), 1);
  try {
    impl_.SetTime(VorlanTime(0L));
    ADD_FAILURE() << "no fault";
  } catch (const IFaultException& e) {
    EXPECT_EQ(e.GetSubcode(), "ter:Action");
  }
  unsetenv("TAVIK_CLOCK_FILE");
  const std::int64_t now = std::time(nullptr);
  EXPECT_LE(std::abs(impl_.GetTime().GetSeconds() - now), 1);
  EXPECT_EQ(impl_.GetTime().GetMicroseconds(), 0u);
}

TEST_F(TimeZoneImplTest, DaylightFlagFollowsTheSystemUntilAClientSetsIt) {
  imp::DaylightSavingsFlagImp flag(nullptr);
  // Daylight time all year, then never.
  TimeZoneInfo::GetInstance(new TimeZoneImpl());
  const TimeZone always("AAA3BBB,J1/0,J365/24");
  impl_.SetSystemTimeZone(&always);
  ASSERT_EQ(impl_.SystemTimeZoneAsRegion(), "Greenwich/Custom");
  EXPECT_TRUE(flag.GetDaylightSavingsFlag());
  Link("/usr/share/zoneinfo/Greenwich/GMT");
  EXPECT_FALSE(flag.GetDaylightSavingsFlag());

  flag.SetDaylightSavingsFlag(true);
  EXPECT_TRUE(flag.GetDaylightSavingsFlag());
  Link("/usr/share/zoneinfo/Greenwich/Custom");
  flag.SetDaylightSavingsFlag(false);
  EXPECT_FALSE(flag.GetDaylightSavingsFlag());
}

}  // namespace
}  // namespace tavik::vorlan
