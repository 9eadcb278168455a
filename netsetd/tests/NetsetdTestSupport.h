#pragma once

// Shared by the network daemon's tests: JSON helpers, a log capture, and (for
// tests in scripts/isolate) the settings server, the recording stubs first on
// PATH and a veth eth0 in the test's network namespace.

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netsetd/Command.h"
#include "netsetd/Log.h"
#include "netsetd/Settings.h"

#ifdef TAVIK_SETTINGS_SERVER_PROGRAM
#include "SettingsServerProcess.h"
#include "kesta/kesta.h"
#endif

namespace netsetd::testing {

using Json = std::unique_ptr<cJSON, JsonDeleter>;

inline Json Parse(const std::string& text) {
  return Json(cJSON_Parse(text.c_str()));
}

// An object {key: value}; Item() is the named member.
class Named {
 public:
  Named(const std::string& key, const std::string& value_text) : holder_(Parse("{}")) {
    cJSON_AddItemToObject(holder_.get(), key.c_str(), cJSON_Parse(value_text.c_str()));
  }
  cJSON* Item() const { return holder_->child; }
  std::string ValueText() const { return json_text(Item()); }

 private:
  Json holder_;
};

inline std::string Text(const cJSON* value) {
  return value == nullptr ? "<null>" : json_text(value);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

// Collects the daemon's log lines while it lives.
class LogCapture {
 public:
  LogCapture() {
    netsetd_set_log_sink([this](int level, const std::string& text) {
      lines_.push_back(std::to_string(level) + " " + text);
    });
  }
  ~LogCapture() { netsetd_set_log_sink(nullptr); }
  bool Has(const std::string& text) const {
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  std::string All() const {
    std::string all;
    for (const std::string& line : lines_) {
      all += line + "\n";
    }
    return all;
  }

 private:
  std::vector<std::string> lines_;
};

#ifdef NETSETD_STUB_DIR
constexpr const char* kStubDir = "/tmp/stubs";

// The recorded calls: one vector per call, the program name first.
inline std::vector<std::vector<std::string>> StubCalls() {
  std::vector<std::vector<std::string>> calls;
  std::istringstream in(ReadFile(std::string(kStubDir) + "/calls"));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) {
        break;
      }
      start = tab + 1;
    }
    calls.push_back(fields);
  }
  return calls;
}

inline void ClearStubCalls() {
  std::ofstream(std::string(kStubDir) + "/calls", std::ios::trunc);
}

inline void SetStubStatus(const std::string& program, int status) {
  std::ofstream(std::string(kStubDir) + "/" + program + ".status") << status;
}

inline void WriteBootVariables(const std::string& lines) {
  std::ofstream(std::string(kStubDir) + "/fw_env", std::ios::trunc) << lines;
}

inline std::string BootVariables() {
  return ReadFile(std::string(kStubDir) + "/fw_env");
}

// Runs a command of the test itself (never the daemon's way).
inline int RunTool(const std::vector<std::string>& argv) {
  CommandOptions options;
  options.discard_stdout = true;
  return run_command(argv, options);
}

// A veth pair whose end "eth0" has the MAC 00:11:22:33:44:55; both ends up.
inline bool MakeVethEth0() {
  return RunTool({"ip", "link", "add", "eth0", "address", "00:11:22:33:44:55", "type", "veth",
                  "peer", "name", "eth0peer"}) == 0 &&
         RunTool({"ip", "link", "set", "eth0peer", "up"}) == 0 &&
         RunTool({"ip", "link", "set", "eth0", "up"}) == 0;
}

#ifdef TAVIK_SETTINGS_SERVER_PROGRAM
// Stores the JSON text of a setting straight into the settings store
// (persistently), past validation.
inline void Store(const std::string& key, const std::string& json) {
  std::string group;
  std::string name;
  ASSERT_TRUE(get_tavik_settings_names(key.c_str(), &group, &name)) << key;
  ASSERT_EQ(kestaSetValue(group.c_str(), name.c_str(), json.c_str()), 0) << key;
}

// The text the store holds for a setting, or "<none>".
inline std::string Stored(const std::string& key) {
  std::string group;
  std::string name;
  if (!get_tavik_settings_names(key.c_str(), &group, &name)) {
    return "<no key>";
  }
  char* text = nullptr;
  kestaGetValue(group.c_str(), name.c_str(), &text);
  std::string value = text == nullptr ? "<none>" : text;
  kestaFree(text);
  return value;
}
#endif

// Polls the condition until it holds or ten seconds pass.
template <typename Condition>
bool WaitUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// A process of the given name that notes the signals it gets.
class Angel {
 public:
  explicit Angel(const std::string& name) : log_("/tmp/angels/" + name + ".signals") {
    ::mkdir("/tmp/angels", 0755);
    const std::string path = "/tmp/angels/" + name;
    std::ofstream(path) << "#!/bin/sh\nexec >/dev/null 2>&1\n"
                        << "trap 'echo HUP >> " << log_ << "' HUP\n"
                        << "trap 'echo USR2 >> " << log_ << "' USR2\n"
                        << "touch " << log_ << "\n"
                        << "while :; do sleep 1 & wait $!; done\n";
    ::chmod(path.c_str(), 0755);
    pid_ = start_background({path});
    EXPECT_TRUE(WaitUntil([&] { return ::access(log_.c_str(), F_OK) == 0; }));
  }
  ~Angel() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string Signals() const { return ReadFile(log_); }

 private:
  std::string log_;
  pid_t pid_;
};

// The isolated ground: the stubs first on PATH, a settings server.
class NetsetdGround : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(kStubDir, 0755);
    ::setenv("TAVIK_STUB_DIR", kStubDir, 1);
    const char* path = std::getenv("PATH");
    const std::string new_path =
        std::string(NETSETD_STUB_DIR) + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    ::setenv("PATH", new_path.c_str(), 1);
    ClearStubCalls();
    WriteBootVariables("");
    ASSERT_TRUE(server_.Start());
  }

  tavik::testing::SettingsServerProcess server_{TAVIK_SETTINGS_SERVER_PROGRAM,
                                                "/tmp/netsetd-settings"};
};
#endif

}  // namespace netsetd::testing
