#include "tavik/vorlan/VorlanTime.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PythonPeer.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/osa/ITimeSource.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan {
namespace {

constexpr std::int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00Z
constexpr std::int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z

int ParseError(const std::string& text) {
  try {
    VorlanTime t(text);
  } catch (int e) {
    return e;
  }
  return -1;
}

// Texts without a zone read in the C library's zone: a fixed one here.
class VorlanTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    saved_tz_ = tz ? tz : "";
    had_tz_ = tz != nullptr;
    setenv("TZ", "IST-5:30", 1);
    tzset();
  }
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", saved_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved_tz_;
  bool had_tz_ = false;
};

TEST_F(VorlanTimeTest, ReadsBothTextForms) {
  const struct {
    const char* text;
    const char* utc;  // ToXsd(true) of the instant in UTC
    const char* xsd;  // ToXsd(true) of the value as read (its own offset)
  } kAccepted[] = {
      {"991231235959Z", "1999-12-31T23:59:59.000000Z", "1999-12-31T23:59:59.000000Z"},
      {"491231235959Z", "2049-12-31T23:59:59.000000Z", "2049-12-31T23:59:59.000000Z"},
      {"500101000000Z", "1950-01-01T00:00:00.000000Z", "1950-01-01T00:00:00.000000Z"},
      {"20100101120000.123+0130", "2010-01-01T10:30:00.123000Z",
       "2010-01-01T12:00:00.123000+01:30"},
      {"100101120000.500Z", "2010-01-01T12:00:00.500000Z", "2010-01-01T12:00:00.500000Z"},
      {"100601120000", "2010-06-01T06:30:00.000000Z", "2010-06-01T12:00:00.000000+05:30"},
      {"20100601120000-0800", "2010-06-01T20:00:00.000000Z", "2010-06-01T12:00:00.000000-08:00"},
      {"2010-06-01T12:00:00+02:00", "2010-06-01T10:00:00.000000Z",
       "2010-06-01T12:00:00.000000+02:00"},
      {"2010-06-01T12:00:00.5Z", "2010-06-01T12:00:00.500000Z", "2010-06-01T12:00:00.500000Z"},
      {"2010-06-01T12:00:00.000001Z", "2010-06-01T12:00:00.000001Z",
       "2010-06-01T12:00:00.000001Z"},
      {"2010-06-01T12:00:00.+01:00", "2010-06-01T11:00:00.000000Z",
       "2010-06-01T12:00:00.000000+01:00"},
      {"2010-06-01T12:00:00", "2010-06-01T06:30:00.000000Z", "2010-06-01T12:00:00.000000+05:30"},
      {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00.000000Z", "2000-02-29T00:00:00.000000Z"},
      {"2010-06-01T12:00:00+12:59", "2010-05-31T23:01:00.000000Z",
       "2010-06-01T12:00:00.000000+12:59"},
      {"2010-06-01T12:00:00+05:99", "2010-06-01T05:21:00.000000Z",
       "2010-06-01T12:00:00.000000+06:39"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000000Z", "0001-01-01T00:00:00.000000Z"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59.000000Z", "9999-12-31T23:59:59.000000Z"},
  };
  for (const auto& c : kAccepted) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(ParseError(c.text), -1);
    const VorlanTime t{std::string(c.text)};
    EXPECT_EQ(t.ToXsd(true), c.xsd);
    EXPECT_EQ((t + Duration::Zero()).ToXsd(true), c.utc);
    EXPECT_EQ(VorlanTime(t.ToXsd(true)), t);
  }
  // Python's reading of the xsd:dateTime rows (without zone: the fixed zone
  // above) gives the same instants; it refuses "+05:99", which stays ours.
  std::ostringstream rows;
  std::vector<const char*> utc;
  for (const auto& c : kAccepted) {
    const std::string text = c.text;
    if (text.find('T') == std::string::npos)
      continue;
    rows << text << (text.size() == 19 ? "+05:30" : "") << "\n";
    utc.push_back(c.utc);
  }
  std::istringstream python(test::RunPython(
      "import sys, datetime\n"
      "for line in sys.stdin.read().split():\n"
      "    try:\n"
      "        t = datetime.datetime.fromisoformat(line).astimezone(datetime.timezone.utc)\n"
      "        print('%04d-%02d-%02dT%02d:%02d:%02d.%06dZ' % (t.year, t.month, t.day, t.hour,\n"
      "              t.minute, t.second, t.microsecond))\n"
      "    except ValueError:\n"
      "        print('refused')\n",
      rows.str()));
  int compared = 0;
  for (const char* expected : utc) {
    std::string got;
    ASSERT_TRUE(python >> got);
    if (got != "refused") {
      EXPECT_EQ(got, expected);
      ++compared;
    }
  }
  EXPECT_GE(compared, 10);
  const char* const kRefused[] = {
      "9912312359Z",  // no seconds
      "9912312359591Z",
      "99123123595Z",
      "",
      "Z",
      "991231235959.12Z",
      "991231235959.",
      "991231235959X",
      "991231235959Z ",
      "991231235959+010",
      "991231235959+01000",
      "991331235959Z",
      "2010-06-01T12:00:00.1234567Z",
      "2010-06-01T12:00:00.5",
      "2010-06-01T12:00:00.Z",
      "2010-06-01T12:00:00.123",
      "2010-06-01T12:00:0",
      "-010-06-01T12:00:00Z",
      "2010/06/01T12:00:00Z",
      "2010-06-01 12:00:00Z",
      "2010-06-01T12:00:00ZZ",
      "2010-06-01T12:00:00+0100",
      "2010-06-01T12:00:00+01:0",
      "2010-06-01T12:00:00+01:000",
      "2010-06-01T12:00:00+13:00",
      "2010-06-01T12:00:00-13:00",
      "2010-06-01T1 :00:00Z",
      "2010-06-01T+1:00:00Z",
      "2010-06-01T12:00:00.+1Z",
      "1900-02-29T00:00:00Z",
      "2010-02-29T00:00:00Z",
      "2010-04-31T00:00:00Z",
      "2010-06-01T24:00:00Z",
      "2010-06-01T12:60:00Z",
      "2010-06-01T12:00:60Z",
      "0000-01-01T00:00:00Z",
      "2010-00-01T00:00:00Z",
      "2010-06-00T00:00:00Z",
  };
  for (const char* text : kRefused) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseError(text), 22);
  }
}

TEST_F(VorlanTimeTest, InstantsOrderAndMoveIgnoringOffsets) {
  const VorlanTime east(std::string("2010-06-01T12:00:00+02:00"));
  const VorlanTime utc(std::string("2010-06-01T10:00:00Z"));
  EXPECT_EQ(east, utc);
  EXPECT_TRUE(east.HasOffset());
  EXPECT_FALSE(utc.HasOffset());
  EXPECT_EQ(east.ToXsd(false), "2010-06-01T12:00:00+02:00");
  EXPECT_EQ((east + Duration::Zero()).ToXsd(false), "2010-06-01T10:00:00Z");

  const VorlanTime later = utc + Duration::FromSeconds(1.5);
  EXPECT_EQ(later - utc, Duration::FromSeconds(1.5));
  EXPECT_EQ(utc - later, Duration::FromSeconds(-1.5));
  EXPECT_TRUE(utc < later);
  EXPECT_TRUE(later >= utc);
  EXPECT_FALSE(utc >= later);
  EXPECT_EQ(later - Duration::FromSeconds(1.5), utc);
  VorlanTime moved = utc;
  moved += Duration::FromDays(1);
  EXPECT_EQ(moved.ToXsd(false), "2010-06-02T10:00:00Z");
  EXPECT_EQ(VorlanTime(0L).ToXsd(true), "1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(VorlanTime().ToXsd(false), "1970-01-01T00:00:00Z");
  EXPECT_EQ(VorlanTime(timeval{86400, 250000}).ToXsd(true), "1970-01-02T00:00:00.250000Z");
  std::ostringstream out;
  out << VorlanTime(timeval{1, 5});
  EXPECT_EQ(out.str(), "1970-01-01T00:00:01.000005Z");

  // Past both ends the fields stay at the limit; the seconds keep counting.
  const struct {
    std::int64_t seconds;
    const char* xsd;
    int wday;
    int yday;
  } kEnds[] = {
      {kLast, "9999-12-31T23:59:59Z", 5, 364},
      {kLast + 1, "9999-12-31T23:59:59Z", 5, 364},
      {kLast + 86400 * 400, "9999-12-31T23:59:59Z", 5, 364},
      {kFirst, "0000-01-01T00:00:00Z", 6, 0},
      {kFirst - 1, "0000-01-01T00:00:00Z", 6, 0},
      {std::numeric_limits<long>::min(), "0000-01-01T00:00:00Z", 6, 0},
  };
  for (const auto& c : kEnds) {
    SCOPED_TRACE(c.seconds);
    const VorlanTime t(static_cast<long>(c.seconds));
    EXPECT_EQ(t.GetSeconds(), c.seconds);
    EXPECT_EQ(t.ToXsd(false), c.xsd);
    EXPECT_EQ(t.GetTm().tm_wday, c.wday);
    EXPECT_EQ(t.GetTm().tm_yday, c.yday);
  }
  EXPECT_EQ(VorlanTime(2147483647L).ToTimeT(), 2147483647);
  EXPECT_EQ(VorlanTime(2147483648L).ToTimeT(), 2147483647);
  EXPECT_EQ(VorlanTime(-2147483649L).ToTimeT(), -2147483648L);
  EXPECT_EQ(VorlanTime(timeval{5000000000, 7}).ToTimeval().tv_sec, 2147483647);
  EXPECT_EQ(VorlanTime(timeval{5000000000, 7}).ToTimeval().tv_usec, 7);
}

TEST_F(VorlanTimeTest, OnvifDateTime) {
  soap* soap = soap_new();
  {
    SoapContext context(soap);
    const VorlanTime t(std::string("2010-06-01T12:34:56+02:00"));
    tt__DateTime* dt = t.ToTtDateTime(context);
    ASSERT_NE(dt, nullptr);
    EXPECT_EQ(dt->Date->Year, 2010);
    EXPECT_EQ(dt->Date->Month, 6);
    EXPECT_EQ(dt->Date->Day, 1);
    EXPECT_EQ(dt->Time->Hour, 12);  // the fields as they stand
    EXPECT_EQ(dt->Time->Minute, 34);
    EXPECT_EQ(dt->Time->Second, 56);
    // Read back as UTC.
    const VorlanTime back(dt);
    EXPECT_EQ(back.ToXsd(false), "2010-06-01T12:34:56Z");
    EXPECT_FALSE(back.HasOffset());

    const struct {
      int year, month, day, hour, minute, second;
    } kRefused[] = {
        {2010, 6, 1, -1, 0, 0},  {2010, 6, 1, 0, -1, 0}, {2010, 6, 1, 0, 0, -1},
        {2010, 6, 1, 24, 0, 0},  {2010, 6, 1, 0, 0, 60}, {2010, 13, 1, 0, 0, 0},
        {2010, 0, 1, 0, 0, 0},   {0, 1, 1, 0, 0, 0},     {2010, 2, 29, 0, 0, 0},
        {-2147483647 - 1, 1, 1, 0, 0, 0}, {2010, -2147483647 - 1, 1, 0, 0, 0},
    };
    for (const auto& r : kRefused) {
      SCOPED_TRACE(::testing::Message() << r.year << "-" << r.month << "-" << r.day << " " << r.hour
                                        << ":" << r.minute << ":" << r.second);
      tt__Date date;
      date.Year = r.year;
      date.Month = r.month;
      date.Day = r.day;
      tt__Time time;
      time.Hour = r.hour;
      time.Minute = r.minute;
      time.Second = r.second;
      tt__DateTime value;
      value.Date = &date;
      value.Time = &time;
      int error = -1;
      try {
        VorlanTime v(&value);
      } catch (int e) {
        error = e;
      }
      EXPECT_EQ(error, 22);
    }
    tt__Date date;
    date.Year = 2010;
    date.Month = 1;
    date.Day = 1;
    tt__DateTime no_time;
    no_time.Date = &date;
    no_time.Time = nullptr;
    EXPECT_THROW((void)VorlanTime(&no_time), int);
    EXPECT_THROW((void)VorlanTime(static_cast<const tt__DateTime*>(nullptr)), int);
  }
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

std::string Slurp(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return out;
  char buf[1024];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
    out.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/vorlan-timeXXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string operator/(const char* file) const { return path_ + "/" + file; }

 private:
  std::string path_;
};

// Certificates from the openssl tool, one valid past 2049 (GeneralizedTime):
// their validity read through the ASN.1 constructor matches openssl's own
// reading.
TEST_F(VorlanTimeTest, CertificateTimesAgreeWithOpenssl) {
  TempDir dir;
  for (int days : {1, 30000}) {
    SCOPED_TRACE(days);
    Slurp("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
          (dir / "key.pem") + " -out " + (dir / "cert.pem") + " -days " + std::to_string(days) +
          " -subj /CN=vorlan 2>/dev/null");
    const std::string dates = Slurp("openssl x509 -noout -startdate -enddate -dateopt iso_8601 -in " +
                                    (dir / "cert.pem"));
    FILE* file = fopen((dir / "cert.pem").c_str(), "r");
    ASSERT_NE(file, nullptr);
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    fclose(file);
    ASSERT_NE(cert, nullptr);
    const ASN1_TIME* not_before = X509_get0_notBefore(cert);
    const ASN1_TIME* not_after = X509_get0_notAfter(cert);
    EXPECT_EQ(not_after->type, days > 10000 ? V_ASN1_GENERALIZEDTIME : V_ASN1_UTCTIME);
    auto openssl_form = [](const VorlanTime& t) {
      std::string text = t.ToXsd(false);
      text[10] = ' ';
      return text;
    };
    const VorlanTime before(not_before), after(not_after);
    EXPECT_EQ(dates, "notBefore=" + openssl_form(before) + "\nnotAfter=" + openssl_form(after) +
                         "\n");
    EXPECT_EQ(after - before, Duration::FromDays(days));
    X509_free(cert);
  }
}

// ToAsn1 as DER, read back by openssl asn1parse and by the constructor.
TEST_F(VorlanTimeTest, Asn1OutputReadByOpenssl) {
  const struct {
    const char* xsd;
    bool millis;
    const char* parsed;
  } kCases[] = {
      {"2049-12-31T23:59:59.123Z", true, "UTCTIME           :491231235959Z"},
      {"1950-01-01T00:00:00Z", false, "UTCTIME           :500101000000Z"},
      {"2050-01-01T00:00:00Z", false, "GENERALIZEDTIME   :20500101000000Z"},
      {"2050-01-01T00:00:00.123Z", true, "GENERALIZEDTIME   :20500101000000.123Z"},
      {"1949-12-31T23:59:59.5Z", false, "GENERALIZEDTIME   :19491231235959Z"},
      {"1700-03-01T12:00:00+01:30", true, "GENERALIZEDTIME   :17000301120000.000+0130"},
      {"2010-03-01T12:00:00-08:00", true, "UTCTIME           :100301120000-0800"},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.xsd);
    const VorlanTime t{std::string(c.xsd)};
    ASN1_STRING* asn1 = t.ToAsn1(c.millis);
    ASSERT_NE(asn1, nullptr);
    unsigned char* der = nullptr;
    const int length = i2d_ASN1_TIME(asn1, &der);
    ASSERT_GT(length, 0);
    std::ofstream(dir / "time.der", std::ios::binary)
        .write(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    const std::string parsed = Slurp("openssl asn1parse -inform DER -in " + (dir / "time.der"));
    EXPECT_NE(parsed.find(c.parsed), std::string::npos) << parsed;
    const VorlanTime back(asn1);
    EXPECT_EQ(back.ToXsd(false), t.ToXsd(false));
    ASN1_STRING_free(asn1);
  }
}

class FixedClock : public osa::ITimeSource {
 public:
  explicit FixedClock(osa::TimeStruct* now) : now_(now) {}
  void GetTime(osa::TimeStruct& out) const override { out = *now_; }

 private:
  osa::TimeStruct* now_;
};

TEST_F(VorlanTimeTest, NowFollowsTheEnvironmentsClock) {
  osa::TimeStruct now(1276430400, 250000);  // 2010-06-13T12:00:00.25Z
  VorlanEnv env(core::IniFile(), new FixedClock(&now));
  EXPECT_EQ(env.Now().ToXsd(true), "2010-06-13T12:00:00.250000Z");
  now = osa::TimeStruct(4294967295u, 999999);
  EXPECT_EQ(env.Now().ToXsd(true), "2106-02-07T06:28:15.999999Z");
  now = osa::TimeStruct(0, 1);
  EXPECT_EQ(env.Now().ToXsd(true), "1970-01-01T00:00:00.000001Z");
}

// Year, month, day, hour, minute, second, weekday, day of year and the
// xsd:dateTime text without zone of each line's seconds since the epoch.
std::string CalendarOf(const std::string& lines) {
  return test::RunPython(
      "import sys, datetime\n"
      "base = datetime.datetime(1970, 1, 1)\n"
      "for line in sys.stdin.read().split():\n"
      "    t = base + datetime.timedelta(seconds=int(line))\n"
      "    print(t.year, t.month, t.day, t.hour, t.minute, t.second,\n"
      "          t.isoweekday() % 7, t.timetuple().tm_yday - 1,\n"
      "          '%04d-%02d-%02dT%02d:%02d:%02d' % (t.year, t.month, t.day, t.hour, t.minute,\n"
      "                                             t.second))\n",
      lines);
}

// Python's datetime is the oracle for the proleptic Gregorian calendar.
TEST_F(VorlanTimeTest, CalendarAgreesWithPythonDatetime) {
  std::mt19937_64 rng(1218);
  const std::int64_t year_one = -62135596800;  // 0001-01-01T00:00:00Z
  std::uniform_int_distribution<std::int64_t> instant(year_one, kLast);
  std::vector<std::int64_t> seconds = {year_one, kLast, 0, -1, 951782400, 951868799, 4107542400};
  for (int i = 0; i < 4000; ++i)
    seconds.push_back(instant(rng));
  std::ostringstream lines;
  for (std::int64_t s : seconds)
    lines << s << "\n";
  const std::string out = CalendarOf(lines.str());
  std::istringstream in(out);
  for (std::int64_t s : seconds) {
    int year, month, day, hour, minute, second, wday, yday;
    std::string iso;
    ASSERT_TRUE(in >> year >> month >> day >> hour >> minute >> second >> wday >> yday >> iso)
        << "python output ended early";
    const VorlanTime t(static_cast<long>(s));
    const std::tm& tm = t.GetTm();
    SCOPED_TRACE(iso);
    EXPECT_EQ(tm.tm_year + 1900, year);
    EXPECT_EQ(tm.tm_mon + 1, month);
    EXPECT_EQ(tm.tm_mday, day);
    EXPECT_EQ(tm.tm_hour, hour);
    EXPECT_EQ(tm.tm_min, minute);
    EXPECT_EQ(tm.tm_sec, second);
    EXPECT_EQ(tm.tm_wday, wday);
    EXPECT_EQ(tm.tm_yday, yday);
    EXPECT_EQ(t.ToXsd(false), iso + "Z");
    // And back through the text, which validates and counts again.
    const VorlanTime back(iso + "Z");
    EXPECT_EQ(back.GetSeconds(), s);
    EXPECT_EQ(back.GetTm().tm_wday, wday);
    EXPECT_EQ(back.GetTm().tm_yday, yday);
  }
}

}  // namespace
}  // namespace tavik::vorlan
