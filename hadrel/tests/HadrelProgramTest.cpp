// The hadrel program inside scripts/isolate, with the real settings server
// host, a private bus daemon and a notify socket standing in for the service
// manager.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "SimulatedProviders.h"
#include "TestBus.h"
#include "tavik/cutil/base64.h"
#include "tavik/core/IniFile.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/settings/TavikSettingsClient.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tavik::settings::TavikSettingsClient;
using tavik::testing::ChildProcess;

const std::string kWork = "/tmp/hadrel-program";

bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
            const std::vector<std::string>& extra_env = {}) {
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_strings(extra_env);
  for (char** e = environ; *e != nullptr; ++e)
    env_strings.emplace_back(*e);
  std::vector<char*> env;
  for (auto& e : env_strings)
    env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int WaitExit(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(30)) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A datagram socket standing in for the service manager.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    unlink(path.c_str());
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~NotifySocket() {
    close(fd_);
    unlink(path_.c_str());
  }
  // The first datagram line that starts with `word`; empty after the limit.
  std::string Wait(const std::string& word, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0)
        continue;
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer - 1, 0);
      if (n <= 0)
        continue;
      std::istringstream lines(std::string(buffer, static_cast<size_t>(n)));
      std::string line;
      while (std::getline(lines, line)) {
        if (line.rfind(word, 0) == 0)
          return line;
      }
    }
    return "";
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// A reader of one external FIFO in another process.
class FifoReader {
 public:
  explicit FifoReader(const std::string& name)
      : path_("/var/run/hadrel/" + name),
        made_(fs::create_directories("/var/run/hadrel") || true),
        fifo_(mkfifo(path_.c_str(), 0666)),
        hold_(open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)),
        child_({"sh", "-c", "exec cat 0<>\"$0\"", path_}) {}
  ~FifoReader() { close(hold_); }
  std::vector<std::string> NextBlock(std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::vector<std::string> lines;
    for (;;) {
      std::string line = child_.ReadLine(limit);
      if (line.empty())
        return lines;
      lines.push_back(line);
      if (line == ".")
        return lines;
    }
  }

 private:
  std::string path_;
  bool made_;
  int fifo_;
  int hold_;
  ChildProcess child_;
};

class HadrelProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(getenv("TAVIK_ISOLATED"), "1") << "run through scripts/isolate";
    fs::remove_all("/var/run/hadrel");
    fs::remove("/var/run/hadrel.pipe");
    fs::remove_all(kWork);
    fs::create_directories(kWork + "/defaults");
    fs::copy_file(std::string(TAVIK_SOURCE_DIR) + "/hosts/settings-server/defaults/hadrel.ini",
                  kWork + "/defaults/hadrel.ini", fs::copy_options::overwrite_existing);
    std::ofstream(kWork + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << kWork << "/data\nStartupScriptsDir = " << kWork
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << kWork << "/defaults\n";
    bus_ = std::make_unique<tavik::testing::PrivateBusDaemon>();
  }
  void TearDown() override {
    StopHadrel();
    StopSettings();
    bus_.reset();
  }

  void StartSettings() {
    settings_ = Spawn({TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", kWork + "/server.ini"},
                      kWork + "/settings.out", kWork + "/settings.err");
    ASSERT_TRUE(WaitUntil([] { return fs::exists("/tmp/sockets/tavik-settings-server"); }));
  }
  void StopSettings() {
    if (settings_ > 0) {
      kill(settings_, SIGTERM);
      WaitExit(settings_);
      settings_ = -1;
    }
  }
  void StartHadrel(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{TAVIK_HADREL_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    hadrel_ = Spawn(argv, kWork + "/hadrel.out", kWork + "/hadrel.err",
                    {"NOTIFY_SOCKET=" + notify_.path()});
  }
  void StopHadrel() {
    if (hadrel_ > 0) {
      kill(hadrel_, SIGTERM);
      WaitExit(hadrel_);
      hadrel_ = -1;
    }
  }
  std::string Out() const { return ReadFile(kWork + "/hadrel.out"); }
  std::size_t Count(const std::string& text) const {
    const std::string out = Out();
    std::size_t n = 0;
    for (auto pos = out.find(text); pos != std::string::npos; pos = out.find(text, pos + 1))
      ++n;
    return n;
  }
  static void Merge(const std::string& text) {
    tavik::core::IniFile ini;
    ini.LoadFromString(text);
    TavikSettingsClient client(TavikSettingsClient::kSingleThreaded);
    client.MergeSettings(ini);
    // A merge does not wait for the server; a read on the same connection
    // comes back only after it.
    tavik::core::IniFile back;
    client.GetSettings("Events/Source#1", back);
  }
  static void WriteEventFifo(const std::string& block) {
    const int fd = open("/var/run/hadrel.pipe", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    close(fd);
  }

  std::unique_ptr<tavik::testing::PrivateBusDaemon> bus_;
  NotifySocket notify_{kWork + "-notify"};
  pid_t settings_ = -1;
  pid_t hadrel_ = -1;
};

TEST_F(HadrelProgramTest, AnyOptionPrintsTheUsageAndFails) {
  StartSettings();
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    StartHadrel({option});
    EXPECT_EQ(notify_.Wait("ERRNO="), "ERRNO=5");
    EXPECT_EQ(WaitExit(hadrel_), 1);
    hadrel_ = -1;
    EXPECT_NE(Out().find("usage: cmdline [options]"), std::string::npos) << Out();
    EXPECT_EQ(ReadFile(kWork + "/hadrel.err"), "Error hadrel Main: unknown option\n");
    EXPECT_FALSE(fs::exists("/var/run/hadrel.pipe"));
  }
}

TEST_F(HadrelProgramTest, RunsTheShippedSettingsAndPassesEventsOn) {
  StartSettings();
  FifoReader any("hadrel.any");
  StartHadrel({"plain-argument"});
  ASSERT_EQ(notify_.Wait("READY=1"), "READY=1");
  WriteEventFifo("[Door]\nopen=1\n.\n");
  const auto block = any.NextBlock();
  ASSERT_EQ(block.size(), 7u);
  EXPECT_EQ(block[0], "[Door]");
  EXPECT_EQ(block[3], "eventId=Door");
  EXPECT_EQ(block[5], "open=1");

  // A timer from merged settings, after SIGHUP; then a longer period.
  FifoReader timer("Timer");
  Merge("[Events/Source#1]\nType = Timer\n[Events/Source#1/Timer]\nInterval.sec = 1\n");
  kill(hadrel_, SIGHUP);
  for (int i = 0; i < 3; ++i) {
    const auto tick = timer.NextBlock();
    ASSERT_EQ(tick.size(), 5u) << Out();
    EXPECT_EQ(tick[0], "[Timer]");
    EXPECT_EQ(tick[3], "eventType=Timer");
  }
  Merge("[Events/Source#1/Timer]\nInterval.sec = 3600\n");
  kill(hadrel_, SIGHUP);
  ASSERT_TRUE(WaitUntil([&] { return Count("\tTimer Interval: 3600") == 1; }));
  // The reload fires once at once; nothing follows within a few seconds.
  std::vector<std::string> last;
  for (;;) {
    auto next = timer.NextBlock(std::chrono::seconds(3));
    if (next.empty())
      break;
    last = next;
  }
  EXPECT_NE(Out().find("\tTimer Interval: 3600"), std::string::npos);

  // SIGALRM changes nothing.
  const std::size_t reloads = Count("got: 'R'");
  kill(hadrel_, SIGALRM);
  WriteEventFifo("[Door]\n.\n");
  // The timer's blocks reached this reader too.
  std::vector<std::string> door;
  do {
    door = any.NextBlock();
  } while (!door.empty() && door[0] != "[Door]");
  ASSERT_FALSE(door.empty());
  EXPECT_EQ(Count("got: 'R'"), reloads);

  // SIGHUP then SIGTERM: one reload, then an orderly stop.
  kill(hadrel_, SIGHUP);
  kill(hadrel_, SIGTERM);
  EXPECT_EQ(WaitExit(hadrel_), 0);
  hadrel_ = -1;
  const std::string out = Out();
  EXPECT_EQ(Count("got: 'R'"), reloads + 1);
  EXPECT_LT(out.rfind("got: 'R'"), out.find("shutting down event monitor"));
  EXPECT_NE(out.find("run complete"), std::string::npos);
}

TEST_F(HadrelProgramTest, StartedBeforeTheSettingsServerItLoadsOnALaterReload) {
  StartHadrel();
  ASSERT_EQ(notify_.Wait("READY=1", std::chrono::seconds(60)), "READY=1");
  EXPECT_FALSE(fs::exists("/var/run/hadrel.pipe"));
  StartSettings();
  kill(hadrel_, SIGHUP);
  ASSERT_TRUE(
      WaitUntil([] { return fs::exists("/var/run/hadrel.pipe"); }, std::chrono::seconds(60)));
  FifoReader any("hadrel.any");
  WriteEventFifo("[Door]\n.\n");
  EXPECT_EQ(any.NextBlock()[0], "[Door]");
}


TEST_F(HadrelProgramTest, AlarmInputsAndTheIdleStateMoveTheCamera) {
  tavik::testing::SimulatedProviders providers(R"({
    "alarmBanks": [{"name": "Virtual", "dynamic": true, "count": 4},
                   {"name": "Input", "dynamic": false, "count": 2}],
    "presets": ["Home", "Door"], "currentPreset": "Home", "tours": ["Perimeter"],
    "idleState": 1})",
                                               bus_->address());
  StartSettings();
  Merge(
      "[Events/Source#1]\nType = Alarm\n[Events/Source#1/Alarm]\nIndex = 1\n"
      "[Events/Source#2]\nType = Park\n[Events/Source#2/Park]\nDwellTime.sec = 1\n"
      "[Events/Handler#1]\nType = Preset\n[Events/Handler#1/Preset]\nId = Door\n"
      "[Events/Handler#1/SourceIds]\n0 = Events/Source#1\n"
      "[Events/Handler#2]\nType = Tour\n[Events/Handler#2/Tour]\nId = Perimeter\n"
      "[Events/Handler#2/SourceIds]\n0 = Events/Source#2\n");
  FifoReader alarms("Alarm");
  FifoReader parks("Park");
  StartHadrel();
  ASSERT_EQ(notify_.Wait("READY=1"), "READY=1");
  ASSERT_TRUE(WaitUntil([&] { return Count("AlarmEventSource started") == 1; })) << Out();

  tavik::msgbus::MsgBus bus;
  using tavik::testing::SimulatedProviders;
  SimulatedProviders::ClearCalls(&bus);
  SimulatedProviders::SetAlarm(&bus, "Input", 1, true);
  const auto block = alarms.NextBlock();
  ASSERT_FALSE(block.empty()) << Out();
  EXPECT_EQ(block[0], "[Alarm]");
  const std::string text = [&] {
    std::string all;
    for (const auto& line : block)
      all += line + "\n";
    return all;
  }();
  EXPECT_NE(text.find("alarmBank=Input\n"), std::string::npos) << text;
  EXPECT_NE(text.find("alarmIndex=1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("alarmState=1\n"), std::string::npos) << text;
  ASSERT_TRUE(WaitUntil([&] {
    const auto calls = SimulatedProviders::CallTexts(&bus);
    return std::find(calls.begin(), calls.end(), R"(GoPreset ["Door",1.0,400])") != calls.end();
  }));

  SimulatedProviders::SetIdleState(&bus, 0);
  const auto park = parks.NextBlock();
  ASSERT_FALSE(park.empty()) << Out();
  EXPECT_EQ(park[0], "[Park]");
  ASSERT_TRUE(WaitUntil([&] {
    const auto calls = SimulatedProviders::CallTexts(&bus);
    return std::find(calls.begin(), calls.end(), R"(StartTour ["Perimeter",900])") != calls.end();
  }));
}


// The mail and upload handlers driven through the program, against real
// peers on the loopback interface and the real mail and upload programs.
class HadrelMailFtpTest : public HadrelProgramTest {
 protected:
  void SetUp() override {
    HadrelProgramTest::SetUp();
    fs::create_directories(kWork + "/home");
    fs::create_directories(kWork + "/bin");
    picture_ = kWork + "/snap shot.jpg";
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
      bytes += static_cast<char>((i * 7) & 0xff);
    std::ofstream(picture_, std::ios::binary) << bytes;
    picture_bytes_ = bytes;
    StartSettings();
    Merge("[Applications/hadrel]\nlog.level = 8\n[Video/Quickview]\nSnapshotPath = " + picture_ +
          "\n");
  }
  static std::string Base64(const std::string& text) {
    std::string out(base64_encode_len(text.data(), static_cast<uint32_t>(text.size())), '\0');
    base64_encode(text.data(), static_cast<uint32_t>(text.size()), out.data(),
                  static_cast<uint32_t>(out.size()));
    return out;
  }
  // One handler of the type on events of the event type.
  static std::string Handler(int n, const std::string& type, const std::string& event_type,
                             const std::string& keys) {
    const std::string id = "Events/Handler#" + std::to_string(n);
    return "[" + id + "]\nType = " + type + "\n[" + id + "/" + type + "]\n" + keys + "[" + id +
           "/SourceIds]\n0 = Events/Source#" + std::to_string(n) + "\n[Events/Source#" +
           std::to_string(n) + "]\nType = " + event_type + "\n";
  }
  void StartWith(const std::string& path_dir = "") {
    std::vector<std::string> env{"HOME=" + kWork + "/home"};
    if (!path_dir.empty())
      env.push_back("PATH=" + path_dir + ":" + getenv("PATH"));
    std::vector<std::string> argv{TAVIK_HADREL_PROGRAM};
    hadrel_ = Spawn(argv, kWork + "/hadrel.out", kWork + "/hadrel.err",
                    [&] {
                      env.push_back("NOTIFY_SOCKET=" + notify_.path());
                      return env;
                    }());
    ASSERT_EQ(notify_.Wait("READY=1"), "READY=1");
    ASSERT_TRUE(WaitUntil([] { return fs::exists("/var/run/hadrel.pipe"); }));
  }

  // The text part of the stored mail, line ends as line feeds.
  static std::string Body(const std::string& base) {
    std::string body = ReadFile(base + ".body");
    body.erase(std::remove(body.begin(), body.end(), '\r'), body.end());
    // The message ends its text part with a line end of its own.
    if (!body.empty() && body.back() == '\n')
      body.pop_back();
    return body;
  }

  std::string picture_;
  std::string picture_bytes_;
};

TEST_F(HadrelMailFtpTest, MailsGoThroughTheMailProgramToThePeer) {
  const std::string store = kWork + "/mail";
  fs::create_directories(store);
  auto peer = std::make_unique<ChildProcess>(std::vector<std::string>{
      TAVIK_PYTHON, std::string(TAVIK_SOURCE_DIR) + "/hadrel/tests/peers/smtp_peer.py", store});
  const std::string port = peer->ReadLine();
  ASSERT_FALSE(port.empty());
  {
    std::ofstream rc(kWork + "/home/.esmtprc");
    rc << "hostname = 127.0.0.1:" << port << "\n";
  }
  chmod((kWork + "/home/.esmtprc").c_str(), 0600);
  // Lines of 50 bytes: a mail line may not exceed 1000.
  std::string lines;
  for (int i = 0; i < 100; ++i)
    lines += std::string(49, 'x') + "\n";
  const std::string common = "From = cam@example.com\nTo = a@example.com, b@example.com\n";
  Merge(Handler(1, "Email", "Door",
                common + "Subject = Door\nAttachment = true\nRawEventData = true\nMessage = " +
                    Base64("Year %Y is 100%% sure") + "\n") +
        Handler(2, "Email", "Five", common + "Subject = Five\nMessage = " +
                                        Base64("%c%c%c%c%c%c") + "\n") +
        Handler(3, "Email", "Long0", common + "Subject = Long0\nMessage = " +
                                         Base64(lines) + "\n") +
        Handler(4, "Email", "Long1", common + "Subject = Long1\nMessage = " +
                                         Base64(lines + "y") + "\n"));
  StartWith();
  for (const char* type : {"Door", "Five", "Long0", "Long1"})
    WriteEventFifo(std::string("[") + type + "]\nopen=1\n.\n");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(store + "/4.eml"); }, std::chrono::seconds(60)))
      << ReadFile(kWork + "/hadrel.err") << [&] {
           std::string names;
           for (const auto& entry : fs::directory_iterator(store))
             names += entry.path().string() + " ";
           return names;
         }();
  std::map<std::string, std::string> by_subject;
  for (int i = 1; i <= 4; ++i) {
    const std::string base = store + "/" + std::to_string(i);
    const std::string recipients = ReadFile(base + ".rcpt");
    EXPECT_TRUE(recipients == "a@example.com\nb@example.com\n" ||
                recipients == "b@example.com\na@example.com\n")
        << recipients;
    ChildProcess split({TAVIK_PYTHON,
                        std::string(TAVIK_SOURCE_DIR) + "/hadrel/tests/peers/mail_parts.py",
                        base + ".eml"});
    split.Wait();
    const std::string eml = ReadFile(base + ".eml");
    EXPECT_NE(eml.find("From: cam@example.com"), std::string::npos) << eml;
    const auto at = eml.find("Subject: ");
    ASSERT_NE(at, std::string::npos);
    const std::string subject = eml.substr(at + 9, eml.find_first_of("\r\n", at) - at - 9);
    by_subject[subject] = base;
  }
  ASSERT_EQ(by_subject.size(), 4u);

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string door = Body(by_subject["Door"]);
  EXPECT_EQ(door.rfind("Year " + std::to_string(local.tm_year + 1900) + " is 100% sure\n", 0), 0u)
      << door;
  // The raw block, sorted by key, with the stamps.
  std::vector<std::size_t> order;
  for (const char* key : {"\nFormattedTime = ", "\nTimestamp = ", "\neventId = Door\n",
                          "\neventType = Door\n", "\nopen = 1"}) {
    order.push_back(door.find(key));
    EXPECT_NE(order.back(), std::string::npos) << "missing [" << key << "]";
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << door;
  EXPECT_EQ(ReadFile(by_subject["Door"] + ".att.snap shot.jpg"), picture_bytes_);
  EXPECT_EQ(Body(by_subject["Five"]), "");
  EXPECT_EQ(Body(by_subject["Long0"]), lines);
  EXPECT_EQ(Body(by_subject["Long1"]),
            "The configured email message was too long, please use less than 5000 characters");

  // Without a snapshot path the handler says so and mails without it.
  Merge("[Video/Quickview]\nSnapshotPath = \n");
  kill(hadrel_, SIGHUP);
  ASSERT_TRUE(WaitUntil([&] {
    return Count("EmailEventHandler: the user wanted an attachment, but none is found") == 1;
  }));
  WriteEventFifo("[Door]\n.\n");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(store + "/5.eml"); }, std::chrono::seconds(60)));
  EXPECT_EQ(ReadFile(store + "/5.eml").find("snap shot.jpg"), std::string::npos);

  // A stopped peer: the failure is logged and the daemon goes on.
  peer.reset();
  WriteEventFifo("[Five]\n.\n");
  ASSERT_TRUE(WaitUntil([&] { return Count("esmtp exited with status") == 1; },
                        std::chrono::seconds(60)))
      << Out();
  WriteEventFifo("[Five]\n.\n");
  ASSERT_TRUE(WaitUntil([&] { return Count("esmtp exited with status") == 2; },
                        std::chrono::seconds(60)));
}

TEST_F(HadrelMailFtpTest, UploadsThroughTheUploadProgramWithoutShowingThePassword) {
  const std::string password = "pa ss\"wo'rd; \\x";
  const std::string home = kWork + "/ftp/home";
  fs::create_directories(home + "/upload");
  ChildProcess peer({TAVIK_PYTHON, std::string(TAVIK_SOURCE_DIR) + "/hadrel/tests/peers/ftp_peer.py",
                     home, "cam", password});
  const std::string port = peer.ReadLine();
  ASSERT_FALSE(port.empty());
  // A wrapper first on PATH records the upload program's arguments.
  {
    std::ofstream wrapper(kWork + "/bin/curl");
    wrapper << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << kWork
            << "/curl.args\nexec /usr/bin/curl \"$@\"\n";
  }
  chmod((kWork + "/bin/curl").c_str(), 0755);
  const std::string server = "Server = 127.0.0.1:" + port + "\n";
  const std::string account = "Username = cam\nPassword = " + password + "\nAttachment = true\n";
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string year = std::to_string(local.tm_year + 1900);
  Merge(Handler(1, "Ftp", "F1", server + account + "DestName = one-%Y.jpg\n") +
        Handler(2, "Ftp", "F2", server + account + "BasePath = /upload/\nDestName = two.jpg\n") +
        Handler(3, "Ftp", "F3", server + account + "BasePath = upload\nDestName = three.jpg\n") +
        Handler(4, "Ftp", "F4", server + account + "DestName = a/b.jpg\n") +
        Handler(5, "Ftp", "F5", server + account + "DestName = \n") +
        Handler(6, "Ftp", "F6",
                "Server = 127.0.0.1:" + port + "/x;y\n" + account + "DestName = six.jpg\n") +
        Handler(7, "Ftp", "F7",
                server + "Username = cam\nPassword = wrong\nAttachment = true\nDestName = 7.jpg\n"));
  StartWith(kWork + "/bin");
  for (int i = 1; i <= 7; ++i)
    WriteEventFifo("[F" + std::to_string(i) + "]\n.\n");
  ASSERT_TRUE(
      WaitUntil([&] { return Count("curl exited with status") == 1; }, std::chrono::seconds(60)))
      << Out();
  EXPECT_EQ(ReadFile(kWork + "/ftp/stor.log"),
            "/one-" + year + ".jpg\n/upload/two.jpg\nupload/three.jpg\n/a_b.jpg\n");
  EXPECT_EQ(ReadFile(home + "/one-" + year + ".jpg"), picture_bytes_);
  EXPECT_EQ(ReadFile(home + "/upload/two.jpg"), picture_bytes_);
  EXPECT_EQ(ReadFile(home + "/upload/three.jpg"), picture_bytes_);
  EXPECT_EQ(Count("FtpEventHandler: Illegal filename"), 1u);
  EXPECT_EQ(Count("FtpEventHandler: Illegal server"), 1u);
  EXPECT_EQ(Count("\tUsername         cam"), 6u);
  // Five uploads ran the program (the wrong password included); none showed
  // the password, nor did the log at trace level.
  const std::string args = ReadFile(kWork + "/curl.args");
  EXPECT_EQ(args, [] {
    std::string one = "-q\n--silent\n--show-error\n--config\n-\n";
    return one + one + one + one + one;
  }());
  EXPECT_EQ(Out().find("pa ss"), std::string::npos);
  EXPECT_EQ(ReadFile(kWork + "/hadrel.err").find("pa ss"), std::string::npos);
  EXPECT_NE(Out().find("Password\t\t********"), std::string::npos);

  // Without a snapshot path the handlers fall back to the default picture.
  Merge("[Video/Quickview]\nSnapshotPath = \n");
  kill(hadrel_, SIGHUP);
  ASSERT_TRUE(WaitUntil([&] { return Count("\tNo source file path found, using default") == 7; }))
      << Out();
  EXPECT_NE(Out().find("\tThe file we are copying: /tmp/snapshot/img2.jpg"), std::string::npos);
}

}  // namespace
