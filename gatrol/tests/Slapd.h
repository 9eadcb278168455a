#pragma once

// Test support: a throwaway slapd with its own configuration and databases in
// a temporary folder, listening on a loopback port. Two suffixes:
// "dc=vantrel,dc=com" keeps "memberOf" (memberof overlay over groupOfNames),
// "dc=plain,dc=com" has no overlay, so its users are found only through the
// group entries ("member", "uniqueMember").

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tavik::gatrol::testing {

inline int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

inline int RunCommand(const std::vector<std::string>& argv, const std::string& stdin_file = "") {
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdin_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, stdin_file.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Slapd {
 public:
  static constexpr const char* kRootDn = "cn=root,dc=vantrel,dc=com";
  static constexpr const char* kPlainRootDn = "cn=root,dc=plain,dc=com";
  static constexpr const char* kRootPassword = "rootsecret";

  Slapd() {
    char pattern[] = "/tmp/gatrol-slapd-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
      throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/db1");
    std::filesystem::create_directories(dir_ + "/db2");
    port_ = FreeLoopbackPort();
    std::ofstream(dir_ + "/slapd.conf") << "include /etc/ldap/schema/core.schema\n"
                                           "include /etc/ldap/schema/cosine.schema\n"
                                           "include /etc/ldap/schema/inetorgperson.schema\n"
                                           "modulepath /usr/lib/ldap\n"
                                           "moduleload back_mdb\n"
                                           "moduleload memberof\n"
                                           "pidfile "
                                        << dir_
                                        << "/slapd.pid\n"
                                           "database mdb\n"
                                           "maxsize 10485760\n"
                                           "suffix \"dc=vantrel,dc=com\"\n"
                                           "rootdn \""
                                        << kRootDn
                                        << "\"\n"
                                           "rootpw "
                                        << kRootPassword
                                        << "\n"
                                           "directory "
                                        << dir_
                                        << "/db1\n"
                                           "overlay memberof\n"
                                           "memberof-group-oc groupOfNames\n"
                                           "memberof-member-ad member\n"
                                           "memberof-memberof-ad memberOf\n"
                                           "database mdb\n"
                                           "maxsize 10485760\n"
                                           "suffix \"dc=plain,dc=com\"\n"
                                           "rootdn \""
                                        << kPlainRootDn
                                        << "\"\n"
                                           "rootpw "
                                        << kRootPassword
                                        << "\n"
                                           "directory "
                                        << dir_ << "/db2\n";
    const std::string url = "ldap://127.0.0.1:" + std::to_string(port_) + "/";
    std::vector<std::string> argv{
        "/usr/sbin/slapd", "-f", dir_ + "/slapd.conf", "-h", url, "-d", "0"};
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/slapd.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
      throw std::runtime_error("cannot start slapd");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Search("dc=vantrel,dc=com", "(objectClass=*)") != 0 &&
           Search("dc=vantrel,dc=com", "(objectClass=*)") != 32) {
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("slapd not ready");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Slapd() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  Slapd(const Slapd&) = delete;
  Slapd& operator=(const Slapd&) = delete;

  int port() const { return port_; }
  std::string url() const { return "ldap://127.0.0.1:" + std::to_string(port_); }

  // ldapadd of the LDIF text as the root of `root_dn`; the tool's exit status.
  int Add(const std::string& ldif, const std::string& root_dn = kRootDn) {
    const std::string file = dir_ + "/add.ldif";
    std::ofstream(file) << ldif;
    return RunCommand(
        {"ldapadd", "-x", "-H", url(), "-D", root_dn, "-w", kRootPassword, "-f", file});
  }

 private:
  int Search(const std::string& base, const std::string& filter) {
    return RunCommand({"ldapsearch", "-x", "-H", url(), "-D", kRootDn, "-w", kRootPassword, "-b",
                       base, "-s", "base", filter});
  }

  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace tavik::gatrol::testing
