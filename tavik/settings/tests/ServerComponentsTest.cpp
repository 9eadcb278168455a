// The settings server's parts that act on the file system: the persister and
// its start-up scripts, the restricted loader, templates and commands.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "SettingsTestSupport.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/FileUtils.h"
#include "tavik/osa/Process.h"
#include "tavik/settings/server/ControlGroups.h"
#include "tavik/settings/server/FileSystemSettingsPersister.h"
#include "tavik/settings/server/ProcessLauncher.h"
#include "tavik/settings/server/ProcessRunnerThread.h"
#include "tavik/settings/server/SettingsManager.h"
#include "tavik/settings/server/TavpkiRestrictedSettingsLoader.h"
#include "tavik/settings/server/TemplateManager.h"

namespace tavik::settings::server {
namespace {

using settings::testing::Ini;
using settings::testing::LogCapture;
using settings::testing::MemoryPersister;
using settings::testing::WaitFor;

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

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/settings-components.XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() { (void)std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// ---------------------------------------------------------------- runner

TEST(ProcessRunnerThreadTest, RunsInOrderAndQueuesAWaitingProcessOnce) {
  TempDir dir;
  const std::string gate = dir / "gate";
  const std::string log = dir / "log";
  osa::Process blocker("while [ ! -e '" + gate + "' ]; do sleep 0.01; done; echo blocker >> '" +
                       log + "'");
  osa::Process a("echo a >> '" + log + "'");
  osa::Process b("echo b >> '" + log + "'");
  {
    ProcessRunnerThread runner;
    runner.QueueProcess(&blocker);
    for (int i = 0; i < 5; ++i) {
      runner.QueueProcess(&a);
      runner.QueueProcess(&b);
    }
    WriteFile(gate, "");
    ASSERT_TRUE(WaitFor([&] { return ReadFile(log) == "blocker\na\nb\n"; })) << ReadFile(log);
    runner.QueueProcess(&a);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(log) == "blocker\na\nb\na\n"; }));
  }
}

TEST(ProcessRunnerThreadTest, HoldsAtMost64WaitingAndDropsThemOnStop) {
  TempDir dir;
  const std::string gate = dir / "gate";
  const std::string started = dir / "started";
  const std::string log = dir / "log";
  osa::Process blocker("touch '" + started + "'; while [ ! -e '" + gate +
                       "' ]; do sleep 0.01; done");
  std::vector<std::unique_ptr<osa::Process>> waiting;
  for (int i = 0; i < 65; ++i) {
    waiting.push_back(
        std::make_unique<osa::Process>("echo " + std::to_string(i) + " >> '" + log + "'"));
  }
  LogCapture capture;
  std::thread opener;
  {
    ProcessRunnerThread runner;
    runner.QueueProcess(&blocker);
    ASSERT_TRUE(WaitFor([&] { return ::access(started.c_str(), F_OK) == 0; }));
    for (int i = 0; i < 64; ++i) {
      runner.QueueProcess(waiting[i].get());
    }
    EXPECT_THROW(runner.QueueProcess(waiting[64].get()), osa::LockException);
    // The blocker ends only once the destructor has dropped the others.
    opener = std::thread([&] {
      EXPECT_TRUE(WaitFor([&] { return capture.Contains("Stopping ProcessRunner thread"); }));
      WriteFile(gate, "");
    });
    // The destructor waits for the running process and drops the others.
  }
  opener.join();
  EXPECT_EQ(ReadFile(log), "");
}

TEST(ProcessRunnerThreadTest, CommandsGetNoDescriptorOfTheServer) {
  TempDir dir;
  // Opened the way a library might: without close-on-exec.
  const int opened = ::open((dir / "held").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(opened, 3);
  // A number no shell uses for itself.
  const int leaked = ::dup2(opened, 50);
  ::close(opened);
  ASSERT_EQ(leaked, 50);
  const std::string list = dir / "fds";
  osa::Process lister("for f in /proc/$$/fd/*; do echo ${f##*/}; done > '" + list + "'");
  {
    ProcessRunnerThread runner;
    runner.QueueProcess(&lister);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(list).find('\n') != std::string::npos; }));
  }
  std::istringstream fds(ReadFile(list));
  std::string fd;
  while (std::getline(fds, fd)) {
    EXPECT_NE(fd, std::to_string(leaked));
  }
  ::close(leaked);
}

// ---------------------------------------------------------------- commands

// The lines of a file in ascending order: commands that one change queues
// run in the order of their subscribers, which is not what these tests are
// about.
std::string SortedLines(const std::string& path) {
  std::istringstream in(ReadFile(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

// Templates and commands over an in-memory store, set up and torn down in
// the server's order: no notification queues a command once the runner is
// gone, and no command is deleted while the runner may still run it.
struct ServerPartsFixture {
  TempDir dir;
  LogCapture capture;
  MemoryPersister persister;
  std::unique_ptr<SettingsManager> manager;
  std::unique_ptr<ProcessRunnerThread> runner;
  std::unique_ptr<TemplateManager> templates;
  std::unique_ptr<ProcessLauncher> launcher;

  void Start(const std::string& defaults) {
    persister.defaults = {defaults};
    manager = std::make_unique<SettingsManager>(&persister, nullptr, nullptr, false);
    runner = std::make_unique<ProcessRunnerThread>();
    templates = std::make_unique<TemplateManager>(manager.get(), runner.get());
    launcher = std::make_unique<ProcessLauncher>(manager.get(), runner.get());
  }
  ~ServerPartsFixture() {
    if (launcher) {
      launcher->UnsubscribeAll();
    }
    if (templates) {
      templates->UnsubscribeAll();
    }
    runner.reset();
    launcher.reset();
    templates.reset();
  }
};

TEST(ProcessLauncherTest, RunsCommandsWhenWatchedGroupsChange) {
  ServerPartsFixture f;
  const std::string log = f.dir / "log";
  f.Start("[TavikSettings/Commands/first]\nCommandLine = echo first >> " + log +
          "\n[TavikSettings/Commands/first/Groups]\n0 = Net/*\n1 = Other\n"
          "[TavikSettings/Commands/second]\nCommandLine = echo second >> " +
          log +
          "\n[TavikSettings/Commands/second/Groups]\nx = Net/eth0\n"
          "[TavikSettings/Commands/broken/Groups]\n0 = Net/*\n"
          "[TavikSettings/Commands/idle]\nCommandLine = echo idle >> " +
          log + "\n");
  EXPECT_EQ(f.launcher->GetCommandCount(), 3u);
  EXPECT_TRUE(f.capture.Contains("Failed to load command TavikSettings/Commands/broken: "));

  f.manager->MergeSettings(Ini("[Unwatched]\nx = 1\n"));
  f.manager->MergeSettings(Ini("[Net/eth0]\nx = 1\n"));
  EXPECT_TRUE(WaitFor([&] { return SortedLines(log) == "first\nsecond\n"; })) << ReadFile(log);
  f.manager->MergeSettings(Ini("[Other]\nx = 1\n"));
  EXPECT_TRUE(WaitFor([&] { return SortedLines(log) == "first\nfirst\nsecond\n"; }))
      << ReadFile(log);
  f.launcher->UnsubscribeAll();
  f.manager->MergeSettings(Ini("[Other]\nx = 2\n"));
  // Nothing was queued: the runner, destroyed now, ends with an empty queue.
  f.runner.reset();
  EXPECT_EQ(SortedLines(log), "first\nfirst\nsecond\n");
}

TEST(ProcessLauncherTest, FailingCommandIsLoggedAndTheNextOneRuns) {
  ServerPartsFixture f;
  const std::string log = f.dir / "log";
  f.Start(
      "[TavikSettings/Commands/a]\nCommandLine = exit 4\n[TavikSettings/Commands/a/Groups]\n0 = "
      "G\n[TavikSettings/Commands/b]\nCommandLine = echo b >> " +
      log + "\n[TavikSettings/Commands/b/Groups]\n0 = G\n");
  f.manager->MergeSettings(Ini("[G]\nx = 1\n"));
  const std::string failure = "Failed to run process 'exit 4': Process exited with failure status";
  EXPECT_TRUE(WaitFor([&] { return ReadFile(log) == "b\n" && f.capture.Contains(failure); }))
      << ReadFile(log);
  // Whichever of the two ran first, the runner goes on after the failure.
  f.manager->MergeSettings(Ini("[G]\nx = 2\n"));
  EXPECT_TRUE(WaitFor([&] { return ReadFile(log) == "b\nb\n"; })) << ReadFile(log);
}

// ---------------------------------------------------------------- templates

TEST(TemplateManagerTest, RefusesBadDeclarationsWithTheirReasons) {
  const struct {
    std::string declaration;
    std::string reason;
  } kCases[] = {
      {"[TavikSettings/Templates/t]\nblah = 1\n",
       "no group TavikSettings/Templates/t/Map exists in IniFile"},
      {"[TavikSettings/Templates/t]\nValueTransformer = json\nInputFile = a\nOutputFile = b\n"
       "[TavikSettings/Templates/t/Map]\nk = [g]k\n",
       "Unknown ValueTransformer type json"},
      {"[TavikSettings/Templates/t/Map]\nk = [g]k\n", "No template files were specified"},
      {"[TavikSettings/Templates/t]\nInputFile = a\n[TavikSettings/Templates/t/Files]\nb = a\n"
       "[TavikSettings/Templates/t/Map]\nk = [g]k\n",
       "The Files subgroup and InputFile/OutputFile are mutually exclusive"},
      {"[TavikSettings/Templates/t]\nOutputFile = b\n[TavikSettings/Templates/t/Map]\nk = [g]k\n",
       "If either InputFile or OutputFile is specified, then the other must be as well"},
      {"[TavikSettings/Templates/t]\nInputFile = a\nOutputFile = b\n"
       "[TavikSettings/Templates/t/Map]\nk = bad\n",
       "Failed to parse 'bad' as a SettingLocator"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reason);
    ServerPartsFixture f;
    f.Start(c.declaration);
    EXPECT_TRUE(f.templates->GetTemplateNames().empty());
    EXPECT_TRUE(
        f.capture.Contains("Failed to load template TavikSettings/Templates/t: " + c.reason));
  }
}

TEST(TemplateManagerTest, ExpandsPairsAndRunsCommandsOnlyAfterACleanExpansion) {
  ServerPartsFixture f;
  const std::string in = f.dir / "in";
  const std::string missing = f.dir / "missing";
  const std::string log = f.dir / "log";
  WriteFile(in, "v={$v}\n");
  WriteFile(f.dir / "out2", "old content\n", 0600);
  f.Start("[TavikSettings/Templates/pair]\n[TavikSettings/Templates/pair/Files]\n" +
          (f.dir / "out1") + " = " + missing + "\n" + (f.dir / "out2") + " = " + in +
          "\n[TavikSettings/Templates/pair/Map]\nv = [App]v\n"
          "[TavikSettings/Templates/pair/PostUpdateCommands]\n1 = echo pair >> " +
          log + "\n[TavikSettings/Templates/skip]\nInputFile = " + missing +
          "\nOutputFile = " + (f.dir / "out3") +
          "\nIgnoreMissingInputFiles = 1\n[TavikSettings/Templates/skip/Map]\nv = [App]v\n"
          "[TavikSettings/Templates/skip/PostUpdateCommands]\n1 = echo skip >> " +
          log + "\n[App]\nv = 1\n");
  EXPECT_EQ(f.templates->GetTemplateNames(), (std::vector<std::string>{"pair", "skip"}));
  EXPECT_EQ(ReadFile(f.dir / "out1"), "*** ERROR: Failed to open input file \"" + missing + "\"");
  EXPECT_EQ(ReadFile(f.dir / "out2"), "v=1\n");
  // The output keeps the mode of the file it replaced.
  struct stat st {};
  ASSERT_EQ(::stat((f.dir / "out2").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(::access((f.dir / "out3").c_str(), F_OK), 0);
  EXPECT_TRUE(WaitFor([&] { return ReadFile(log) == "skip\n"; })) << ReadFile(log);
  EXPECT_TRUE(f.capture.Contains("Not running post commands due to template expansion errors"));

  WriteFile(missing, "fixed {$v}\n");
  f.manager->MergeSettings(Ini("[App]\nv = 2\n"));
  EXPECT_EQ(ReadFile(f.dir / "out1"), "fixed 2\n");
  EXPECT_EQ(ReadFile(f.dir / "out2"), "v=2\n");
  EXPECT_EQ(ReadFile(f.dir / "out3"), "fixed 2\n");
  EXPECT_TRUE(WaitFor([&] {
    const std::string text = ReadFile(log);
    return text.find("pair\n") != std::string::npos &&
           std::count(text.begin(), text.end(), '\n') == 3;
  })) << ReadFile(log);
}

TEST(TemplateManagerTest, WritesThroughAnOutputThatIsALink) {
  ServerPartsFixture f;
  WriteFile(f.dir / "in", "v={$v}\n");
  WriteFile(f.dir / "real.conf", "old\n");
  ASSERT_EQ(::symlink((f.dir / "real.conf").c_str(), (f.dir / "link.conf").c_str()), 0);
  f.Start("[TavikSettings/Templates/t]\nInputFile = " + (f.dir / "in") + "\nOutputFile = " +
          (f.dir / "link.conf") + "\n[TavikSettings/Templates/t/Map]\nv = [App]v\n[App]\nv = 7\n");
  EXPECT_EQ(ReadFile(f.dir / "real.conf"), "v=7\n");
  struct stat st {};
  ASSERT_EQ(::lstat((f.dir / "link.conf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(TemplateManagerTest, UnwritableOutputFailsWithoutReadingTheInput) {
  ServerPartsFixture f;
  WriteFile(f.dir / "in", "x\n");
  const std::string out = f.dir.Path() + "/no-such-dir/out";
  f.Start("[TavikSettings/Templates/t]\nInputFile = " + (f.dir / "in") + "\nOutputFile = " + out +
          "\n[TavikSettings/Templates/t/Map]\nv = [App]v\n");
  EXPECT_TRUE(f.capture.Contains("Failed to create output file \"" + out + "\""));
}

// ---------------------------------------------------------------- persister

TEST(FileSystemSettingsPersisterTest, TakesItsPlacesFromTheConfiguration) {
  const struct {
    std::string configuration;
    std::string user_file;
    std::string scripts;
    std::vector<std::string> trees;
  } kCases[] = {
      {"", "/etc/tavik-settings/data/settings.ini", "/etc/tavik-settings/startup", {}},
      {"[TavikSettingsServer]\nDataDir = /x/\nStartupScriptsDir = /s\n"
       "[TavikSettingsServer/BaseDirs]\n2 = /two\n1 = /one\n",
       "/x/settings.ini",
       "/s",
       {"/one", "/two"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.configuration);
    FileSystemSettingsPersister persister(Ini(c.configuration));
    EXPECT_EQ(persister.GetUserFilePath(), c.user_file);
    EXPECT_EQ(persister.GetStartupScriptsDir(), c.scripts);
    EXPECT_EQ(persister.GetDefaultTrees(), c.trees);
  }
}

TEST(FileSystemSettingsPersisterTest, LoadsTreesBreadthFirstAndRunsScriptsOnce) {
  TempDir dir;
  LogCapture capture;
  for (const char* sub : {"t1", "t1/sub", "t1/sub/deeper", "t1/aaa", "t2", "scripts", "data"}) {
    ASSERT_EQ(::mkdir((dir / sub).c_str(), 0755), 0);
  }
  WriteFile(dir / "t1/b.ini", "[G]\nk = b\norder = b\n");
  WriteFile(dir / "t1/a.ini", "[G]\nk = a\norder = a\nfrom_a = 1\n");
  WriteFile(dir / "t1/sub/deeper/d.ini", "[G]\nk = d\n");
  WriteFile(dir / "t1/sub/c.ini", "[G]\nk = c\n");
  WriteFile(dir / "t1/aaa/z.ini", "[G]\nk = z\n");
  WriteFile(dir / "t2/e.conf", "[G]\nlast = e\n");
  ASSERT_EQ(::symlink((dir / "t1").c_str(), (dir / "t1/sub/loop").c_str()), 0);
  const std::string log = dir / "scripts.log";
  WriteFile(dir / "scripts/20-second", "#!/bin/sh\necho second >> " + log + "\n", 0755);
  WriteFile(dir / "scripts/10-first", "#!/bin/sh\necho first >> " + log + "\nexit 1\n", 0755);
  WriteFile(dir / "scripts/30-not-executable", "echo never\n", 0644);
  // Without "#!" the shell runs it, as a script started by a shell would be.
  WriteFile(dir / "scripts/25-no-interpreter-line", "echo plain >> " + log + "\n", 0755);

  FileSystemSettingsPersister persister(Ini(
      "[TavikSettingsServer]\nDataDir = " + (dir / "data") +
      "\nStartupScriptsDir = " + (dir / "scripts") +
      "\n[TavikSettingsServer/BaseDirs]\n0 = " + (dir / "t1") + "\n1 = " + (dir / "t2") + "\n"));
  for (int i = 0; i < 2; ++i) {
    core::IniFile defaults;
    SettingsCombiner combiner(defaults);
    persister.LoadDefaultSettings(combiner);
    EXPECT_EQ(defaults.SaveToString(), "[G]\nfrom_a = 1\nk = d\nlast = e\norder = b\n\n");
  }
  EXPECT_EQ(ReadFile(log), "first\nsecond\nplain\n");
  EXPECT_TRUE(capture.Contains("Startup script failed: Process exited with failure status"));
  EXPECT_TRUE(capture.Contains("Startup script failed: Failed to launch command line: " +
                               (dir / "scripts/30-not-executable")));
}

TEST(FileSystemSettingsPersisterTest, SavesTheUserFileWhole) {
  TempDir dir;
  // As in the daemon, whose umask is 0: the file must still not be writable
  // by everybody.
  const mode_t old_umask = ::umask(0);
  FileSystemSettingsPersister persister(
      Ini("[TavikSettingsServer]\nDataDir = " + (dir / "data") + "\n"));
  persister.SaveUserSettings(Ini("[u]\nk = v\n"));
  EXPECT_EQ(ReadFile(dir / "data/settings.ini"), "[u]\nk = v\n\n");
  persister.SaveUserSettings(Ini("[u]\nk = w\n"));
  core::IniFile loaded;
  SettingsCombiner combiner(loaded);
  persister.LoadUserSettings(combiner);
  EXPECT_EQ(loaded.SaveToString(), "[u]\nk = w\n\n");
  std::vector<std::string> left;
  osa::FileUtils::ListFiles(dir / "data", left);
  EXPECT_EQ(left.size(), 1u) << "no temporary file stays behind";
  ::umask(old_umask);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "data/settings.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// ---------------------------------------------------------------- restricted

// A store held in memory; "bad" in a name or a path fails verification.
class FakeProxy : public TavpkiRestrictedSettingsLoader::TavpkiProxy {
 public:
  std::map<std::string, std::string> store;
  std::map<std::string, std::string> directory;
  bool list_fails = false;

  static char* Copy(const std::string& text) {
    char* p = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
  }
  int VerifyDecryptFile(const std::string& path, bool, void** out, size_t* length) const override {
    auto it = directory.find(path);
    if (it == directory.end() || path.find("bad") != std::string::npos) {
      return -1;
    }
    *out = Copy(it->second);
    *length = it->second.size();
    return 0;
  }
  int VerifyDecryptData(const char* data, bool decrypt, void** out, size_t* length) const override {
    const std::string text(data);
    if (text.find("bad") != std::string::npos) {
      return -1;
    }
    // A secure file's content reads only when decrypted.
    if (text.rfind("encrypted:", 0) == 0) {
      if (!decrypt) {
        return -1;
      }
      *out = Copy(text.substr(10));
      *length = text.size() - 10;
      return 0;
    }
    *out = Copy(text);
    *length = text.size();
    return 0;
  }
  int ReadStoreFile(const std::string& name, char** out, size_t* length) const override {
    auto it = store.find(name);
    if (it == store.end()) {
      return -1;
    }
    *out = Copy(it->second);
    *length = it->second.size() + 1;
    return 0;
  }
  int ListStoreFiles(int (*callback)(const char*, void*), void* context) const override {
    if (list_fails) {
      return -1;
    }
    for (const auto& [name, text] : store) {
      if (int rc = callback(name.c_str(), context); rc != 0) {
        return rc;
      }
    }
    return 0;
  }
  void ListDirectoryFiles(const std::string& dir, std::vector<std::string>& out,
                          bool) const override {
    for (const auto& [path, text] : directory) {
      if (path.rfind(dir + "/", 0) == 0) {
        out.push_back(path);
      }
    }
  }
};

std::string LoadWith(const FakeProxy& proxy) {
  TavpkiRestrictedSettingsLoader loader(&proxy, false);
  core::IniFile out;
  SettingsCombiner combiner(out);
  loader.LoadRestrictedSettings(combiner);
  return out.SaveToString();
}

TEST(TavpkiRestrictedSettingsLoaderTest, LayersDirectoryTrustedAndSecureFiles) {
  const std::string dir = TavpkiRestrictedSettingsLoader::kTrustedDirectory;
  FakeProxy proxy;
  proxy.directory = {
      {dir + "/cfile.tini", "[Trusted]\nSetting = c\n[Secure]\nk = dir\n"},
      {dir + "/afile.tini", "[Trusted]\nSetting = a\nonly_a = 1\n"},
      {dir + "/bad.tini", "[Trusted]\nSetting = bad\n"},
  };
  proxy.store = {
      {"atrusted.tini", "[A]\ns = atrusted\n[B]\ns = atrusted\n[Secure]\nk = tini\n"},
      {"btrusted.tini", "[A]\ns = btrusted\n[B]\ns = btrusted\n"},
      {"asecure.sini", "encrypted:[A]\ns = asecure\n[Secure]\nk = sini\n"},
      {"bsecure.sini", "encrypted:[A]\ns = bsecure\n"},
      {"cbad.sini", "bad"},
      {"ignored.ini", "[A]\ns = ignored\n"},
  };
  EXPECT_EQ(LoadWith(proxy),
            "[A]\ns = bsecure\n\n[B]\ns = btrusted\n\n[Secure]\nk = sini\n\n"
            "[Trusted]\nSetting = c\nonly_a = 1\n\n");

  proxy.list_fails = true;
  EXPECT_EQ(LoadWith(proxy), "[Trusted]\nSetting = c\nonly_a = 1\n\n");
}

TEST(TavpkiRestrictedSettingsLoaderTest, NullLoadersAddNothing) {
  core::IniFile out;
  SettingsCombiner combiner(out);
  TavpkiRestrictedSettingsLoader().LoadRestrictedSettings(combiner);
  IRestrictedSettingsLoader::Instantiate()->LoadRestrictedSettings(combiner);
  EXPECT_EQ(out.SaveToString(), "");
}

// ---------------------------------------------------------------- control groups

TEST(ControlGroupsTest, ClientsCannotSetReplaceOrRemoveControlGroups) {
  MemoryPersister persister;
  persister.defaults = {"[TavikSettings/Commands/c]\nCommandLine = true\n[Plain]\nk = d\n"};
  persister.user_file = "[TavikSettings/Templates/t]\nInputFile = /etc/shadow\n";
  SettingsManager manager(&persister, nullptr, nullptr, false);
  manager.MergeSettings(
      Ini("[TavikSettings/Commands/evil]\nCommandLine = rm -rf /\n"
          "[TavikSettingsServer/BaseDirs]\n0 = /tmp\n[Plain]\nk = c\n"));
  manager.OverwriteSettings("TavikSettings/*", Ini("[TavikSettings/Commands/c]\nCommandLine = "
                                                   "evil\n"));
  EXPECT_TRUE(
      manager.TestAndMerge(core::IniFile(), Ini("[TavikSettings/Templates/x/Map]\nk = [a]b\n")));
  std::ostringstream all;
  manager.DumpAllSettings(all);
  EXPECT_EQ(all.str(), "[Plain]\nk = c\n\n[TavikSettings/Commands/c]\nCommandLine = true\n\n");
  EXPECT_EQ(persister.user_file.find("Commands/evil"), std::string::npos);

  // A record of overwritten groups does not remove default control groups.
  SettingsManager restarted(&persister, nullptr, nullptr, false);
  core::IniFile commands;
  restarted.GetGroups(commands, "TavikSettings/*");
  EXPECT_EQ(commands.SaveToString(), "[TavikSettings/Commands/c]\nCommandLine = true\n\n");
}

}  // namespace
}  // namespace tavik::settings::server
