// The generated files (host name, resolver, NTP, web server) byte for byte,
// their links under /etc (an overlay in this test's namespace), the refusal
// of a planted /tmp/.netsetd, and the reloads that reach the angels.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "NetsetdTestSupport.h"
#include "kesta/kesta.h"
#include "netsetd/Command.h"
#include "netsetd/ConfigFiles.h"
#include "netsetd/GeneratedFile.h"

namespace netsetd {
namespace {

using testing::ClearStubCalls;
using testing::LogCapture;
using testing::ReadFile;
using testing::SetStubStatus;
using testing::Store;
using testing::Stored;
using testing::StubCalls;
using testing::WriteBootVariables;

using Calls = std::vector<std::vector<std::string>>;

std::string LinkTarget(const char* path) {
  char target[256];
  const ssize_t n = ::readlink(path, target, sizeof target - 1);
  return n < 0 ? "<not a link>" : std::string(target, static_cast<std::size_t>(n));
}

template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

class ConfigFilesTest : public testing::NetsetdGround {
 protected:
  // Each case starts from the defaults.
  void StoreAll(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values) {
      Store(key, value);
    }
  }
};

TEST_F(ConfigFilesTest, RegularFileAndWrongLinkBecomeTheLink) {
  std::ofstream("/etc/resolv.conf", std::ios::trunc) << "nameserver 192.0.2.1\n";
  LogCapture log;
  netsetd_write_resolvconf();
  EXPECT_TRUE(log.Has("changing /etc/resolv.conf to symlink"));
  EXPECT_EQ(LinkTarget("/etc/resolv.conf"), "/tmp/.netsetd/resolv.conf");
  EXPECT_EQ(ReadFile("/etc/resolv.conf"),
            "# written by netsetd\n\n# DNS is enabled, but no servers were found.\n");

  ASSERT_EQ(::unlink("/etc/resolv.conf"), 0);
  ASSERT_EQ(::symlink("/tmp/elsewhere", "/etc/resolv.conf"), 0);
  netsetd_write_resolvconf();
  EXPECT_TRUE(log.Has("correcting /etc/resolv.conf symlink target from /tmp/elsewhere to "
                      "/tmp/.netsetd/resolv.conf"));
  EXPECT_EQ(LinkTarget("/etc/resolv.conf"), "/tmp/.netsetd/resolv.conf");

  ASSERT_EQ(::unlink("/etc/resolv.conf"), 0);
  netsetd_write_resolvconf();
  EXPECT_TRUE(log.Has("recreating missing /etc/resolv.conf symlink"));
  EXPECT_EQ(LinkTarget("/etc/resolv.conf"), "/tmp/.netsetd/resolv.conf");
  struct stat st {};
  ASSERT_EQ(::lstat(kNetsetdDir, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(ConfigFilesTest, PlantedDaemonFolderIsRefused) {
  std::ofstream("/etc/resolv.conf", std::ios::trunc) << "nameserver 192.0.2.1\n";
  const std::string kept = ReadFile("/etc/resolv.conf");
  LogCapture log;

  // A link to somewhere else.
  ASSERT_EQ(::mkdir("/tmp/victim", 0755), 0);
  ASSERT_EQ(::symlink("/tmp/victim", kNetsetdDir), 0);
  netsetd_write_resolvconf();
  EXPECT_TRUE(log.Has("refusing /tmp/.netsetd"));
  EXPECT_TRUE(log.Has("Cannot create resolv.conf"));
  EXPECT_EQ(::access("/tmp/victim/resolv.conf", F_OK), -1);
  EXPECT_EQ(ReadFile("/etc/resolv.conf"), kept);
  ASSERT_EQ(::unlink(kNetsetdDir), 0);

  // Someone else's directory.
  ASSERT_EQ(::mkdir(kNetsetdDir, 0777), 0);
  ASSERT_EQ(::chown(kNetsetdDir, 65534, 65534), 0);
  netsetd_write_hostname();
  EXPECT_EQ(::access("/tmp/.netsetd/hostname", F_OK), -1);
  EXPECT_EQ(open_netsetd_file("iptables.rules"), nullptr);
  ASSERT_EQ(::rmdir(kNetsetdDir), 0);

  // Our own folder with loose rights is tightened; a link planted inside it
  // is replaced, never followed.
  ASSERT_EQ(::mkdir(kNetsetdDir, 0777), 0);
  ASSERT_EQ(::chmod(kNetsetdDir, 0777), 0);
  std::ofstream("/tmp/victim/file") << "precious\n";
  ASSERT_EQ(::symlink("/tmp/victim/file", "/tmp/.netsetd/resolv.conf"), 0);
  netsetd_write_resolvconf();
  EXPECT_EQ(ReadFile("/tmp/victim/file"), "precious\n");
  struct stat st {};
  ASSERT_EQ(::lstat("/tmp/.netsetd/resolv.conf", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  ASSERT_EQ(::lstat(kNetsetdDir, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(ConfigFilesTest, DefaultHostNameComesFromTheDeviceSettings) {
  construct_default_hostname();
  EXPECT_EQ(Stored("[Hostname]Name"), "\"Frelan-0000000\"");
  EXPECT_EQ(testing::BootVariables(), "host_name=Frelan-0000000\n");

  ASSERT_EQ(kestaSetValue("Device/ReadOnly", "ModelName", "Q6215"), 0);
  ASSERT_EQ(kestaSetValue("Device/ReadOnly", "SerialNumber", "00A1B2"), 0);
  construct_default_hostname();  // a name is set: left alone
  EXPECT_EQ(Stored("[Hostname]Name"), "\"Frelan-0000000\"");
  Store("[Hostname]Name", "null");
  WriteBootVariables("");
  construct_default_hostname();
  EXPECT_EQ(Stored("[Hostname]Name"), "\"Q6215-00A1B2\"");
}

TEST_F(ConfigFilesTest, HostNameFileAndCommand) {
  WriteBootVariables("host_name=cam-7\n");
  ClearStubCalls();
  netsetd_write_hostname();
  EXPECT_EQ(LinkTarget("/etc/hostname"), "/tmp/.netsetd/hostname");
  EXPECT_EQ(ReadFile("/etc/hostname"), "cam-7\n# hostname set by netsetd\n");
  EXPECT_EQ(run_hostname_command(), 1);
  Calls hostname_calls;
  for (const auto& call : StubCalls()) {
    if (call[0] == "hostname") {
      hostname_calls.push_back(call);
    }
  }
  EXPECT_EQ(hostname_calls, (Calls{{"hostname", "-F", "/etc/hostname"}}));
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  EXPECT_STREQ(name, "cam-7");

  SetStubStatus("hostname", 3);
  LogCapture log;
  EXPECT_EQ(run_hostname_command(), 0);
  EXPECT_TRUE(log.Has("Call to 'hostname -F /etc/hostname' had rc=3"));
}

TEST_F(ConfigFilesTest, ResolverFile) {
  const std::string kLong(250, 'x');
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;
    std::string expected;
  } kCases[] = {
      {"disabled", {{"[DNS]Enabled", "false"}, {"[DNS/Manual]Servers", "[\"192.0.2.53\"]"}},
       "# written by netsetd\n\n# DNS is disabled.\n"},
      {"no servers", {}, "# written by netsetd\n\n# DNS is enabled, but no servers were found.\n"},
      {"domain, search and servers",
       {{"[Hostname]Domain", "\"example.com\""},
        {"[DNS/Manual]Search", "[\"a.example\",\"b.example\",\"c.example\"]"},
        {"[DNS/Manual]Servers", "[\"192.168.1.53\",\"FE80::1\"]"},
        {"[DNS/IPv4/DHCP]Servers", "[\"10.0.0.53\"]"},
        {"[DNS/IPv4/DHCP]Search", "[\"learned.example\"]"}},
       "# written by netsetd\nsearch example.com a.example b.example c.example\n"
       "\n# manually configured DNS servers\nnameserver 192.168.1.53\nnameserver FE80::1%eth0\n"
       "\n# DHCP DNS servers\nnameserver 10.0.0.53\n"},
      {"six search elements at most",
       {{"[DNS/Manual]Search", "[\"s1\",\"s2\",\"s3\",\"s4\",\"s5\",\"s6\",\"s7\"]"},
        {"[DNS/Manual]Servers", "[\"192.168.1.53\"]"}},
       "# written by netsetd\nsearch s1 s2 s3 s4 s5 s6\n"
       "\n# manually configured DNS servers\nnameserver 192.168.1.53\n"},
      {"256 characters at most",
       {{"[Hostname]Domain", "\"example.com\""},
        {"[DNS/Manual]Search", "[\"" + kLong + "\",\"short\"]"},
        {"[DNS/Manual]Servers", "[\"192.168.1.53\"]"}},
       "# written by netsetd\nsearch example.com short\n"
       "\n# manually configured DNS servers\nnameserver 192.168.1.53\n"},
      {"manual servers disabled, DHCP servers without DHCP",
       {{"[DNS/Manual]Enabled", "false"},
        {"[DNS/Manual]Servers", "[\"192.168.1.53\"]"},
        {"[IPv4/DHCP]Enabled", "false"},
        {"[DNS/IPv4/DHCP]Servers", "[\"10.0.0.53\"]"}},
       "# written by netsetd\n\n# DNS is enabled, but no servers were found.\n"},
      {"IPv6 sources",
       {{"[IPv6]Enabled", "true"},
        {"[DNS/IPv6/DHCP]Servers", "[\"2001:db8::53\"]"},
        {"[DNS/IPv6/Discovery]Servers", "[\"fe80::99\"]"}},
       "# written by netsetd\n\n# DHCP DNS servers\nnameserver 2001:db8::53\n"
       "\n# IPv6 discovery DNS servers\nnameserver fe80::99%eth0\n"},
      {"IPv6 DHCP after IPv4 DHCP is untitled",
       {{"[IPv6]Enabled", "true"},
        {"[DNS/IPv4/DHCP]Servers", "[\"10.0.0.53\"]"},
        {"[DNS/IPv6/DHCP]Servers", "[\"2001:db8::53\"]"}},
       "# written by netsetd\n\n# DHCP DNS servers\nnameserver 10.0.0.53\nnameserver 2001:db8::53\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StoreAll(c.values);
    netsetd_write_resolvconf();
    EXPECT_EQ(ReadFile("/etc/resolv.conf"), c.expected);
    for (const auto& [key, value] : c.values) {
      Store(key, find_setting(key.c_str())->default_value);
    }
  }
}

TEST_F(ConfigFilesTest, NtpFile) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;
    std::string expected;
  } kCases[] = {
      {"disabled", {{"[NTP]Enabled", "false"}, {"[NTP/IPv4/DHCP]Servers", "[\"10.0.0.123\"]"}},
       "# written by netsetd\ndisable monitor\n\n# NTP is disabled\n"},
      {"no servers", {}, "# written by netsetd\ndisable monitor\n\n# NTP is enabled, but no "
                         "servers configured.\n"},
      {"every source",
       {{"[NTP/Manual]Enabled", "true"},
        {"[NTP/Manual]Servers", "[\"ntp.example\",\"fe80::5\"]"},
        {"[NTP/IPv4/DHCP]Servers", "[\"10.0.0.123\"]"},
        {"[IPv6]Enabled", "true"},
        {"[NTP/IPv6/DHCP]Servers", "[\"2001:db8::123\"]"},
        {"[NTP/IPv6/Discovery]Servers", "[\"FE80::7\"]"}},
       "# written by netsetd\ndisable monitor\n"
       "\n# manually configured time servers\nserver ntp.example\nserver fe80::5%eth0\n"
       "\n# IPv4 DHCP time servers\nserver -4 10.0.0.123\n"
       "\n# IPv6 DHCP time servers\nserver -6 2001:db8::123\n"
       "\n# IPv6 discovery time servers\nserver -6 FE80::7%eth0\n"},
      {"IPv6 sources need IPv6",
       {{"[NTP/IPv6/DHCP]Servers", "[\"2001:db8::123\"]"},
        {"[NTP/IPv4/DHCP]Enabled", "false"},
        {"[NTP/IPv4/DHCP]Servers", "[\"10.0.0.123\"]"}},
       "# written by netsetd\ndisable monitor\n\n# NTP is enabled, but no servers configured.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StoreAll(c.values);
    netsetd_write_ntpconf();
    EXPECT_EQ(LinkTarget("/etc/ntp.conf"), "/tmp/.netsetd/ntp.conf");
    EXPECT_EQ(ReadFile("/etc/ntp.conf"), c.expected);
    for (const auto& [key, value] : c.values) {
      Store(key, find_setting(key.c_str())->default_value);
    }
  }
}

// lighttpd's own check of the main file with the port file it includes.
std::string LighttpdCheck() {
  std::string out;
  CommandOptions options;
  options.output = &out;
  const int rc = run_command({"/usr/sbin/lighttpd", "-t", "-f", kLighttpdMainFile}, options);
  return std::to_string(rc) + " " + out;
}

class WebServerFilesTest : public ConfigFilesTest {
 protected:
  void SetUp() override {
    ConfigFilesTest::SetUp();
    // The camera's fragments folder, which the main file includes.
    ::mkdir("/etc/lighttpd", 0755);
    ::mkdir("/etc/lighttpd/conf.d", 0755);
    std::ofstream("/etc/lighttpd/conf.d/ssl.conf") << "# old TLS fragment\n";
    std::ofstream("/etc/lighttpd/conf.d/mime.conf") << "mimetype.assign = ( \".html\" => "
                                                       "\"text/html\" )\n";
    std::ofstream("/tmp/cert.pem") << "certificate\n";
    std::ofstream("/tmp/ca.pem") << "authority\n";
  }
};

TEST_F(WebServerFilesTest, MainFileIsRewrittenOnlyWhenWrong) {
  std::ofstream(kLighttpdMainFile, std::ios::trunc)
      << "server.port = 8080\ninclude \"/tmp/.netsetd/lighttpd.conf\"\n";
  LogCapture log;
  netsetd_write_lighttpdconf();
  EXPECT_TRUE(log.Has("Incorrect lighttpd.conf; rewriting it"));
  EXPECT_EQ(ReadFile(kLighttpdMainFile), kLighttpdMainTemplate);
  EXPECT_EQ(::access(kLighttpdSslFile, F_OK), -1);
  EXPECT_EQ(LighttpdCheck(), "0 Syntax OK\n");

  LogCapture again;
  netsetd_write_lighttpdconf();
  EXPECT_FALSE(again.Has("lighttpd.conf;"));

  ASSERT_EQ(::unlink(kLighttpdMainFile), 0);
  netsetd_write_lighttpdconf();
  EXPECT_TRUE(again.Has("Missing lighttpd.conf; creating it"));
  EXPECT_EQ(ReadFile(kLighttpdMainFile), kLighttpdMainTemplate);
}

TEST_F(WebServerFilesTest, PortFile) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;
    std::string expected;
  } kCases[] = {
      {"HTTP only", {}, "# written by netsetd\nserver.port = 80\nserver.bind = \"0.0.0.0\"\n"},
      {"HTTP over both IP versions",
       {{"[IPv6]Enabled", "true"}, {"[Webserver/HTTP]Port", "8080"}},
       "# written by netsetd\nserver.port = 8080\nserver.bind = \"0.0.0.0\"\n"
       "\n$SERVER[\"socket\"] == \"[::]:8080\" { }\n"},
      {"HTTPS over both IP versions",
       {{"[IPv6]Enabled", "true"},
        {"[Webserver/HTTPS]Enabled", "true"},
        {"[Webserver/HTTPS]Certificate", "\"/tmp/cert.pem\""},
        {"[Webserver/HTTPS]Authority", "\"/tmp/ca.pem\""}},
       "# written by netsetd\nserver.port = 80\nserver.bind = \"0.0.0.0\"\n"
       "\n$SERVER[\"socket\"] == \"[::]:80\" { }\n"
       "\n$SERVER[\"socket\"] == \"0.0.0.0:443\" {\n\tssl.engine = \"enable\"\n"
       "\tssl.pemfile = \"/tmp/cert.pem\"\n\tssl.ca-file = \"/tmp/ca.pem\"\n}\n"
       "\n$SERVER[\"socket\"] == \"[::]:443\" {\n\tssl.engine = \"enable\"\n"
       "\tssl.pemfile = \"/tmp/cert.pem\"\n\tssl.ca-file = \"/tmp/ca.pem\"\n}\n"},
      {"HTTP disabled serves only local callers",
       {{"[Webserver/HTTP]Enabled", "false"},
        {"[Webserver/HTTPS]Enabled", "true"},
        {"[Webserver/HTTPS]Port", "8443"},
        {"[Webserver/HTTPS]Certificate", "\"/tmp/cert.pem\""}},
       "# written by netsetd\nserver.port = 80\nserver.bind = \"127.0.0.1\"\n"
       "\n$SERVER[\"socket\"] == \"0.0.0.0:8443\" {\n\tssl.engine = \"enable\"\n"
       "\tssl.pemfile = \"/tmp/cert.pem\"\n}\n"},
      {"IPv6 only", {{"[IPv4]Enabled", "false"}, {"[IPv6]Enabled", "true"}},
       "# written by netsetd\nserver.port = 80\nserver.bind = \"[::]\"\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StoreAll(c.values);
    netsetd_write_lighttpdconf();
    EXPECT_EQ(ReadFile("/tmp/.netsetd/lighttpd.conf"), c.expected);
    EXPECT_EQ(LighttpdCheck(), "0 Syntax OK\n");
    for (const auto& [key, value] : c.values) {
      Store(key, find_setting(key.c_str())->default_value);
    }
  }
}

TEST_F(WebServerFilesTest, TlsBlockNeedsAUsableCertificateName) {
  Store("[Webserver/HTTPS]Enabled", "true");
  const char* kHttpOnly = "# written by netsetd\nserver.port = 80\nserver.bind = \"0.0.0.0\"\n";
  LogCapture log;
  netsetd_write_lighttpdconf();
  EXPECT_EQ(ReadFile("/tmp/.netsetd/lighttpd.conf"), kHttpOnly);
  EXPECT_TRUE(log.Has("HTTPS is enabled without a certificate"));

  // Names stored past validation that would end the quotes.
  for (const char* name : {"\"/tmp/x\\\" }\\ninclude_shell \\\"id\\\"\\n#\"", "\"/tmp/a\\\\b\""}) {
    Store("[Webserver/HTTPS]Certificate", name);
    netsetd_write_lighttpdconf();
    EXPECT_EQ(ReadFile("/tmp/.netsetd/lighttpd.conf"), kHttpOnly) << name;
    EXPECT_TRUE(log.Has("certificate or authority name is not usable"));
  }
  Store("[Webserver/HTTPS]Certificate", "\"/tmp/cert.pem\"");
  Store("[Webserver/HTTPS]Authority", "\"/tmp/ca\\\".pem\"");
  netsetd_write_lighttpdconf();
  EXPECT_EQ(ReadFile("/tmp/.netsetd/lighttpd.conf"), kHttpOnly);
}

TEST_F(WebServerFilesTest, MissingCertificateTurnsHttpsOff) {
  StoreAll({{"[Webserver/HTTP]Enabled", "false"},
            {"[Webserver/HTTPS]Enabled", "true"},
            {"[Webserver/HTTPS]Certificate", "\"/tmp/cert.pem\""}});
  EXPECT_EQ(disable_ssl_on_no_cert(), 1);
  ASSERT_EQ(::unlink("/tmp/cert.pem"), 0);
  LogCapture log;
  EXPECT_EQ(disable_ssl_on_no_cert(), 0);
  EXPECT_TRUE(log.Has("HTTPS Certificate not found.  Disabling HTTPS."));
  EXPECT_EQ(Stored("[Webserver/HTTP]Enabled"), "true");
  EXPECT_EQ(Stored("[Webserver/HTTPS]Enabled"), "false");
}

TEST_F(ConfigFilesTest, ReloadsReachTheAngels) {
  LogCapture log;
  EXPECT_EQ(reload_ntp_angel(), 0);
  EXPECT_TRUE(log.Has("Call to 'kill -USR2 $(pidof -s ntp-angel)' had rc=1"));
  reload_webserver();
  EXPECT_TRUE(log.Has("While reloading webserver, received code 1"));

  testing::Angel web("lighttpd-angel");
  testing::Angel ntp("ntp-angel");
  reload_webserver();
  EXPECT_EQ(reload_ntp_angel(), 1);
  EXPECT_TRUE(WaitFor([&] { return web.Signals() == "HUP\n"; })) << web.Signals();
  EXPECT_TRUE(WaitFor([&] { return ntp.Signals() == "USR2\n"; })) << ntp.Signals();
}

}  // namespace
}  // namespace netsetd
