// Runs tavik-settings-server in the foreground (inside scripts/isolate, so the
// socket and /tmp are private) and speaks the settings line protocol to it.

#include <fcntl.h>
#include <gtest/gtest.h>

#include "tavik/settings/TavikSettingsClient.h"

#ifdef TAVIK_PKI_TEST_KEY
#include "tavik/platform/pki/PkiStore.h"
#endif
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(30);
constexpr const char* kSocketPath = "/tmp/sockets/tavik-settings-server";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

bool WaitFor(const std::function<bool()>& condition) {
  const auto end = Clock::now() + kDeadline;
  while (Clock::now() < end) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// One protocol connection with line reading under a deadline.
class Connection {
 public:
  Connection() {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, kSocketPath, sizeof(addr.sun_path) - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~Connection() { ::close(fd_); }
  bool Connected() const { return connected_; }

  void Send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      ASSERT_GT(n, 0) << std::strerror(errno);
      done += static_cast<std::size_t>(n);
    }
  }

  // The next line without its line feed; "<timeout>" or "<closed>" otherwise.
  std::string ReadLine() {
    const auto end = Clock::now() + kDeadline;
    for (;;) {
      const std::size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) {
        return "<timeout>";
      }
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
        continue;
      }
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        return "<closed>";
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Lines up to a "." line, joined with line feeds.
  std::string ReadBlock() {
    std::string block;
    for (;;) {
      std::string line = ReadLine();
      if (line == "." || line == "<timeout>" || line == "<closed>") {
        return line == "." ? block : block + line;
      }
      block += line + "\n";
    }
  }

  std::string Get(const std::string& names) {
    Send("get delimited\n" + names + ".\n");
    const std::string head = ReadLine();
    if (head != "data") {
      return "<bad reply: " + head + ">";
    }
    return ReadBlock();
  }

  std::string TestAndMerge(const std::string& test, const std::string& values) {
    Send("test-and-merge\n" + test + ".\n" + values + ".\n");
    const std::string head = ReadLine();
    return head + " " + ReadLine();
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

class SettingsServerHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/settings-server-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    for (const char* sub : {"/data", "/startup", "/defaults", "/defaults/sub", "/out"}) {
      ASSERT_EQ(::mkdir((dir_ + sub).c_str(), 0755), 0);
    }
    WriteFile(dir_ + "/server.ini", "[TavikSettingsServer]\nDataDir = " + dir_ +
                                        "/data\nStartupScriptsDir = " + dir_ +
                                        "/startup\nlog.stdout = true\nlog.level = 7\n"
                                        "[TavikSettingsServer/BaseDirs]\n0 = " +
                                        dir_ + "/defaults\n");
  }

  void TearDown() override {
    Stop();
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
  }

  // Starts the server and waits for its READY=1.
  void Start(bool foreground = true) {
    Spawn(foreground);
    WaitReady(foreground);
  }

  void Spawn(bool foreground = true) {
    const std::string notify_path = dir_ + "/notify";
    ::unlink(notify_path.c_str());
    notify_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int notify = notify_;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, notify_path.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(notify, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0) {
        env_text.emplace_back(*e);
      }
    }
    env_text.push_back("NOTIFY_SOCKET=" + notify_path);
    std::vector<char*> env;
    for (std::string& s : env_text) {
      env.push_back(s.data());
    }
    env.push_back(nullptr);
    const std::string config = dir_ + "/server.ini";
    const std::string log = dir_ + "/server.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string work = dir_ + "/out";
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    std::vector<const char*> argv = {TAVIK_SETTINGS_SERVER_PROGRAM};
    if (foreground) {
      argv.push_back("--foreground");
    }
    argv.push_back(config.c_str());
    argv.push_back(nullptr);
    ASSERT_EQ(
        posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), env.data()),
        0);
    posix_spawn_file_actions_destroy(&actions);
  }

  void WaitReady(bool foreground = true) {
    const int notify = notify_;
    const std::string log = dir_ + "/server.log";
    bool ready = false;
    const auto end = Clock::now() + kDeadline;
    while (!ready && Clock::now() < end) {
      pollfd pfd{notify, POLLIN, 0};
      if (::poll(&pfd, 1, 200) > 0) {
        char msg[256] = {};
        const ssize_t n = ::recv(notify, msg, sizeof msg - 1, 0);
        ready = n > 0 && std::strstr(msg, "READY=1") != nullptr;
        const char* main_pid = std::strstr(msg, "MAINPID=");
        if (ready && main_pid != nullptr) {
          daemon_pid_ = static_cast<pid_t>(std::atol(main_pid + 8));
        }
      }
      int status = 0;
      if (foreground && ::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
    }
    ::close(notify);
    notify_ = -1;
    ASSERT_TRUE(ready) << ReadFile(log);
  }

  // SIGTERM; returns the exit status, or -1.
  int Stop() {
    if (pid_ <= 0) {
      return -1;
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Log() const { return ReadFile(dir_ + "/server.log"); }

  std::string dir_;
  pid_t pid_ = -1;
  pid_t daemon_pid_ = -1;
  int notify_ = -1;
};

TEST_F(SettingsServerHostTest, ClientsConnectingDuringTheLoadWaitForIt) {
  const std::string gate = dir_ + "/out/gate";
  WriteFile(dir_ + "/startup/10-wait",
            "#!/bin/sh\nwhile [ ! -e " + gate + " ]; do sleep 0.01; done\n", 0755);
  WriteFile(dir_ + "/defaults/d.ini", "[Defaults]\nk = v\n");
  Spawn();
  std::unique_ptr<Connection> early;
  ASSERT_TRUE(WaitFor([&] {
    early = std::make_unique<Connection>();
    return early->Connected();
  }));
  early->Send("get delimited\nDefaults\n.\n");
  WriteFile(gate, "");
  EXPECT_EQ(early->ReadLine(), "data");
  EXPECT_EQ(early->ReadBlock(), "[Defaults]\nk = v\n\n");
  WaitReady();
}

// Records the notices a settings client delivers on its connection thread.
class NoticeRecorder : public tavik::settings::IChangeCallback {
 public:
  void OnChange(const tavik::settings::GroupNameCollection& groups,
                const tavik::core::IniFile& settings) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& group : groups) {
      notices_ += group + ":" + settings.GetValueOrDefault(group, "v") + ";";
    }
  }
  std::string Notices() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
  }

 private:
  std::mutex mutex_;
  std::string notices_;
};

TEST_F(SettingsServerHostTest, SettingsClientsFollowTheServer) {
  using tavik::settings::TavikSettingsClient;
  WriteFile(dir_ + "/defaults/d.ini", "[Events/a]\nv = default\n");
  Start();
  {
    TavikSettingsClient watcher(TavikSettingsClient::kMultiThreaded);
    TavikSettingsClient writer(TavikSettingsClient::kSingleThreaded);
    NoticeRecorder recorder;
    watcher.Subscribe(&recorder, "Events/*");
    EXPECT_EQ(watcher.GetValue("[Events/a]v"), "default");
    writer.SetValue("[Events/a]v", "1");
    writer.SetValue("[Other]v", "x");
    tavik::core::IniFile volatile_change;
    volatile_change.SetValue("Events/b", "v", "volatile");
    writer.MergeSettings(volatile_change, TavikSettingsClient::kNoPersist);
    EXPECT_TRUE(WaitFor([&] { return recorder.Notices() == "Events/a:1;Events/b:volatile;"; }))
        << recorder.Notices();
    EXPECT_EQ(writer.GetValue("[Events/b]v"), "volatile");
    tavik::core::IniFile test;
    test.SetValue("Events/a", "v", "1");
    tavik::core::IniFile change;
    change.SetValue("Events/a", "v", "2");
    EXPECT_TRUE(watcher.TestAndMerge(test, change));
    EXPECT_FALSE(watcher.TestAndMerge(test, change));
    watcher.UnSubscribe(&recorder);
  }
  EXPECT_EQ(Stop(), 0);
  Start();
  TavikSettingsClient client(TavikSettingsClient::kSingleThreaded);
  EXPECT_EQ(client.GetValue("[Events/a]v"), "2");
  EXPECT_EQ(client.GetValue("[Events/b]v"), "");
  client.RestoreToDefaults("Events/a");
  EXPECT_EQ(client.GetValue("[Events/a]v"), "default");
}

#ifdef TAVIK_PKI_TEST_KEY
TEST_F(SettingsServerHostTest, RestrictedSettingsComeOnlyFromSealedFiles) {
  const tavik::platform::pki::PkiStore sealer(dir_ + "/pki", TAVIK_PKI_TEST_KEY);
  ASSERT_EQ(::mkdir((dir_ + "/pki").c_str(), 0755), 0);
  const std::string trusted = "/etc/tavik-settings/trusted";
  ::mkdir(trusted.c_str(), 0755);
  WriteFile(trusted + "/a.tini",
            sealer.Seal("[Trusted]\nk = dir\nonly_dir = 1\n[Secure]\nk = dir\n", false));
  WriteFile(trusted + "/b-forged.tini", "[Trusted]\nk = forged\n");
  WriteFile(dir_ + "/pki/t.tini", sealer.Seal("[Trusted]\nk = store\n", false));
  WriteFile(dir_ + "/pki/s.sini", sealer.Seal("[Secure]\nk = secure\n", true));
  WriteFile(dir_ + "/defaults/d.ini", "[Trusted]\nk = default\n[Secure]\nk = default\n");
  WriteFile(dir_ + "/server.ini", ReadFile(dir_ + "/server.ini") + "[TavikSettingsServer]\n" +
                                      "PkiKeyFile = " + TAVIK_PKI_TEST_KEY +
                                      "\nPkiStoreDir = " + dir_ + "/pki\n");
  Start();
  Connection c;
  c.Send("merge\n[Trusted]\nk = client\n.\n");
  EXPECT_EQ(c.Get("Secure\nTrusted\n"),
            "[Secure]\nk = secure\n\n[Trusted]\nk = store\nonly_dir = 1\n\n");
  EXPECT_NE(
      Log().find("Failed to read restricted settings from file " + trusted + "/b-forged.tini"),
      std::string::npos);
}
#endif

TEST_F(SettingsServerHostTest, DaemonReleasesItsStarterOnlyOnceListening) {
  Start(false);
  int status = 0;
  // The starter has exited 0 by now or does so at once.
  ASSERT_TRUE(WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }));
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_GT(daemon_pid_, 0);
  {
    Connection c;
    ASSERT_TRUE(c.Connected());
    c.Send("merge\n[d]\nx = 1\n.\n");
    EXPECT_EQ(c.Get("d\n"), "[d]\nx = 1\n\n");
  }
  ASSERT_EQ(::kill(daemon_pid_, SIGTERM), 0);
  // The daemon is not our child: wait for its socket to refuse connections.
  EXPECT_TRUE(WaitFor([&] { return ::kill(daemon_pid_, 0) != 0; }));
}

TEST_F(SettingsServerHostTest, MergedSettingsPersistAndSurviveARestart) {
  WriteFile(dir_ + "/defaults/a.ini", "[Defaults]\nk = a\nonly_a = 1\n");
  WriteFile(dir_ + "/defaults/b.ini", "[Defaults]\nk = b\n");
  WriteFile(dir_ + "/defaults/sub/c.ini", "[Defaults]\nk = c\n");
  Start();
  {
    Connection c;
    ASSERT_TRUE(c.Connected());
    EXPECT_EQ(c.Get("Defaults\n"), "[Defaults]\nk = c\nonly_a = 1\n\n");
    c.Send("merge\n[Section1]\none=1\n\n[Section2]\ntwo=2\n.\n");
    c.Send("merge nopersist\n[Volatile]\nv = 1\n.\n");
    EXPECT_EQ(c.Get("Section1\nVolatile\n"), "[Section1]\none = 1\n\n[Volatile]\nv = 1\n\n");
  }
  // Only what clients changed is stored, and only in the user file.
  const std::string user = ReadFile(dir_ + "/data/settings.ini");
  EXPECT_NE(user.find("[Section1]\none = 1\n"), std::string::npos) << user;
  EXPECT_EQ(user.find("Defaults"), std::string::npos) << user;
  EXPECT_EQ(user.find("Volatile"), std::string::npos) << user;

  EXPECT_EQ(Stop(), 0);
  Start();
  Connection c;
  EXPECT_EQ(c.Get("Section*\nVolatile\n"), "[Section1]\none = 1\n\n[Section2]\ntwo = 2\n\n");
}

TEST_F(SettingsServerHostTest, SubscribersAreToldOfChangesMadeByOtherConnections) {
  Start();
  Connection watcher;
  Connection writer;
  writer.Send("merge\n[group]\nsetting1=value\n.\n");
  // The reply shows the merge is done before the watcher subscribes.
  EXPECT_EQ(writer.Get("group\n"), "[group]\nsetting1 = value\n\n");
  watcher.Send("subscribe\ngroup\nEvents/*\n.\n");
  // A reply on the watcher proves its subscription is in place.
  EXPECT_EQ(watcher.Get("group\n"), "[group]\nsetting1 = value\n\n");

  writer.Send("merge\n[group]\nsetting2=newvalue\n[Unwatched]\nx = 1\n.\n");
  EXPECT_EQ(watcher.ReadLine(), "async change");
  EXPECT_EQ(watcher.ReadBlock(), "group\n");
  EXPECT_EQ(watcher.ReadBlock(), "[group]\nsetting1 = value\nsetting2 = newvalue\n\n");

  writer.Send("overwrite\nEvents/*\ngroup\n.\n[Events/a]\ne = 1\n.\n");
  EXPECT_EQ(watcher.ReadLine(), "async change");
  EXPECT_EQ(watcher.ReadBlock(), "Events/a\ngroup\n");
  EXPECT_EQ(watcher.ReadBlock(), "[Events/a]\ne = 1\n\n");
}

TEST_F(SettingsServerHostTest, OverwriteRestoreAndTestAndMergeAreStored) {
  WriteFile(dir_ + "/defaults/d.ini", "[group]\nval = abcd\n[other]\ndeleteme = 1\n");
  Start();
  {
    Connection c;
    c.Send("merge\n[group]\nval = xyz\nval2 = ghi\n[group2]\nval = banana\n.\n");
    c.Send("restore\ngroup\n.\n");
    EXPECT_EQ(c.Get("group\ngroup2\n"), "[group]\nval = abcd\n\n[group2]\nval = banana\n\n");
    c.Send("overwrite\nother\n.\n[other]\nnewsetting = hello\n.\n");
    EXPECT_EQ(c.TestAndMerge("[group2]\nval = stale\n", "[group2]\nval = no\n"), "result failure");
    EXPECT_EQ(c.TestAndMerge("[group2]\nval = banana\n", "[group2]\nval = cherry\n"), "result ok");
  }
  EXPECT_EQ(Stop(), 0);
  Start();
  Connection c;
  // The overwritten default key stays gone after the restart.
  EXPECT_EQ(c.Get("group\ngroup2\nother\n"),
            "[group]\nval = abcd\n\n[group2]\nval = cherry\n\n[other]\nnewsetting = hello\n\n");
}

TEST_F(SettingsServerHostTest, TemplatesExpandAndTheirCommandsFollowEachChange) {
  const std::string in = dir_ + "/out/app.conf.in";
  const std::string out = dir_ + "/out/app.conf";
  const std::string marker = dir_ + "/out/post-update";
  WriteFile(in, "name={$name}\n{if true($on)}enabled\n{endif}{{literal}\n");
  WriteFile(dir_ + "/defaults/templates.ini",
            "[TavikSettings/Templates/app]\nInputFile = " + in + "\nOutputFile = " + out +
                "\n[TavikSettings/Templates/app/Map]\nname = [App]name\non = [App]on\n"
                "[TavikSettings/Templates/app/PostUpdateCommands]\n1 = echo first >> " +
                marker + "\n2 = echo second >> " + marker +
                "\n[App]\nname = camera\non = false\n"
                "[TavikSettings/Templates/broken]\nInputFile = " +
                in + "\nOutputFile = " + dir_ + "/out/broken.conf\n");
  Start();
  EXPECT_EQ(ReadFile(out), "name=camera\n{literal}\n");
  EXPECT_TRUE(WaitFor([&] { return ReadFile(marker) == "first\nsecond\n"; })) << ReadFile(marker);
  // A template without its key map is not loaded.
  EXPECT_NE(Log().find("Failed to load template TavikSettings/Templates/broken"),
            std::string::npos);
  EXPECT_FALSE(::access((dir_ + "/out/broken.conf").c_str(), F_OK) == 0);

  Connection c;
  c.Send("merge\n[App]\nname = lens&co\non = true\n.\n");
  EXPECT_TRUE(WaitFor([&] { return ReadFile(out) == "name=lens&co\nenabled\n{literal}\n"; }))
      << ReadFile(out);
  EXPECT_TRUE(WaitFor([&] { return ReadFile(marker) == "first\nsecond\nfirst\nsecond\n"; }))
      << ReadFile(marker);

  // A template that cannot be read leaves the error in the output and runs
  // no command.
  ASSERT_EQ(::unlink(in.c_str()), 0);
  c.Send("merge\n[App]\nname = again\n.\n");
  const std::string expected = "*** ERROR: Failed to open input file \"" + in + "\"";
  EXPECT_TRUE(WaitFor([&] { return ReadFile(out) == expected; })) << ReadFile(out);
  c.Send("merge\n[Sync]\nx = 1\n.\n");
  EXPECT_EQ(c.Get("Sync\n"), "[Sync]\nx = 1\n\n");
  EXPECT_EQ(ReadFile(marker), "first\nsecond\nfirst\nsecond\n");
}

TEST_F(SettingsServerHostTest, ConfiguredCommandsRunOnWatchedChangesOnly) {
  const std::string marker = dir_ + "/out/command";
  WriteFile(dir_ + "/defaults/commands.ini",
            "[TavikSettings/Commands/note]\nCommandLine = echo ran >> " + marker +
                "\n[TavikSettings/Commands/note/Groups]\n0 = Watched/*\n");
  Start();
  Connection c;
  c.Send("merge\n[Other]\nx = 1\n.\n");
  c.Send("merge\n[Watched/a]\nx = 1\n.\n");
  EXPECT_TRUE(WaitFor([&] { return ReadFile(marker) == "ran\n"; })) << ReadFile(marker);
}

TEST_F(SettingsServerHostTest, ClientsCannotDeclareCommandsOrTemplates) {
  const std::string marker = dir_ + "/out/evil";
  Start();
  {
    Connection c;
    c.Send("merge\n[TavikSettings/Commands/evil]\nCommandLine = touch " + marker +
           "\n[TavikSettings/Commands/evil/Groups]\n0 = *\n"
           "[TavikSettings/Templates/evil]\nInputFile = /etc/hostname\nOutputFile = " +
           marker + "\n[TavikSettings/Templates/evil/Map]\nx = [a]b\n[Plain]\nx = 1\n.\n");
    c.Send(
        "overwrite\nTavikSettings/Commands/*\n.\n[TavikSettings/Commands/evil2]\n"
        "CommandLine = touch " +
        marker + "\n.\n");
    EXPECT_EQ(c.Get("TavikSettings/*\nPlain\n"), "[Plain]\nx = 1\n\n");
  }
  EXPECT_EQ(ReadFile(dir_ + "/data/settings.ini").find("Commands/evil"), std::string::npos);
  EXPECT_EQ(Stop(), 0);
  Start();
  Connection c;
  c.Send("merge\n[Trigger]\nx = 1\n.\n");
  EXPECT_EQ(c.Get("Trigger\n"), "[Trigger]\nx = 1\n\n");
  EXPECT_NE(::access(marker.c_str(), F_OK), 0);
}

TEST_F(SettingsServerHostTest, StartupScriptsRunOnceInNameOrderWithoutAShell) {
  const std::string log = dir_ + "/out/scripts";
  WriteFile(dir_ + "/startup/20-second", "#!/bin/sh\necho second >> " + log + "\n", 0755);
  WriteFile(dir_ + "/startup/10-first", "#!/bin/sh\necho first >> " + log + "\nexit 3\n", 0755);
  // A shell would run the command hidden in this name.
  WriteFile(dir_ + "/startup/30-x;touch injected", "#!/bin/sh\necho third >> " + log + "\n", 0755);
  Start();
  Connection c;
  c.Send("restore\n*\n.\n");
  EXPECT_EQ(c.Get("x\n"), "");
  EXPECT_EQ(ReadFile(log), "first\nsecond\nthird\n");
  EXPECT_NE(::access((dir_ + "/out/injected").c_str(), F_OK), 0);
  EXPECT_NE(Log().find("Startup script failed: Process exited with failure status"),
            std::string::npos);
}

}  // namespace
