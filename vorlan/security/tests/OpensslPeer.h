#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"

// The openssl command line as the peer of the X.509 tests, and what the tests
// share: a fresh directory, key files made by openssl, the web service
// environment with the network daemon's host name.
namespace tavik::vorlan::security_testing {

struct ProgramResult {
  int status = -1;  // exit status, -1 when the program did not exit
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs a program (argument vector, no shell) with `input` on its standard
// input.
inline ProgramResult Run(const std::vector<std::string>& argv, const std::string& input = "") {
  ProgramResult result;
  char out_name[] = "/tmp/vorlan-security-out-XXXXXX";
  char err_name[] = "/tmp/vorlan-security-err-XXXXXX";
  char in_name[] = "/tmp/vorlan-security-in-XXXXXX";
  const int out_fd = mkstemp(out_name);
  const int err_fd = mkstemp(err_name);
  const int in_fd = mkstemp(in_name);
  if (out_fd < 0 || err_fd < 0 || in_fd < 0) {
    ADD_FAILURE() << "mkstemp failed";
    return result;
  }
  if (write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    ADD_FAILURE() << "write failed";
  lseek(in_fd, 0, SEEK_SET);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto slurp = [](const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  result.out = slurp(out_name);
  result.err = slurp(err_name);
  for (int fd : {out_fd, err_fd, in_fd})
    close(fd);
  for (const char* name : {out_name, err_name, in_name})
    unlink(name);
  return result;
}

// Runs a program that must succeed; its standard output.
inline std::string Openssl(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramResult r = Run(argv, input);
  EXPECT_EQ(r.status, 0) << "openssl " << args[0] << ": " << r.err;
  return r.out;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A fresh directory, removed with its content at the end.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/vorlan-security-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Keys made by openssl, once per test program: RSA 2048, DSA 1024 (160-bit q
// for SHA-1), EC P-256, and the public halves.
struct PeerKeys {
  explicit PeerKeys(const TempDir& dir)
      : rsa(dir / "rsa.key"),
        dsa(dir / "dsa.key"),
        ec(dir / "ec.key"),
        rsa_public(dir / "rsa.pub"),
        dsa_public(dir / "dsa.pub") {
    Openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", rsa});
    Openssl({"genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024",
             "-pkeyopt", "dsa_paramgen_q_bits:160", "-out", dir / "dsa.param"});
    Openssl({"genpkey", "-paramfile", dir / "dsa.param", "-out", dsa});
    Openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", ec});
    Openssl({"pkey", "-in", rsa, "-pubout", "-out", rsa_public});
    Openssl({"pkey", "-in", dsa, "-pubout", "-out", dsa_public});
  }
  std::string rsa, dsa, ec, rsa_public, dsa_public;
};

// Reads a PEM private key (or, with `public_only`, a public key).
inline EVP_PKEY* LoadKey(const std::string& path, bool public_only = false) {
  BIO* bio = BIO_new_file(path.c_str(), "r");
  if (bio == nullptr)
    return nullptr;
  EVP_PKEY* key = public_only ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr)
                              : PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return key;
}

// What the network daemon answers for the host name.
class HostNameAnswers : public interfaces::INetworkingV2Provider {
 public:
  explicit HostNameAnswers(std::string name) : name_(std::move(name)) {}
  std::string Get(const std::string& request) override {
    last_request = request;
    return "{\"[Hostname]Name\":\"" + name_ + "\"}";
  }
  std::string last_request;

 private:
  std::string name_;
};

// The environment of the process over local settings, with the networking
// provider answering `host_name`.
inline std::unique_ptr<VorlanEnv> MakeEnv(const std::string& host_name,
                                          const core::IniFile& settings = core::IniFile()) {
  auto env = std::make_unique<VorlanEnv>(settings, nullptr);
  using Networking = imp::ProviderImp<interfaces::INetworkingV2Provider>;
  env->AddImp(TypeInfo::Of<Networking>(), new Networking(new HostNameAnswers(host_name)));
  return env;
}

// The one-line name text of the certificate records: OpenSSL's RFC 2253
// escaping with quotes, short names, ", " and " + " separators.
inline std::string NameText(const X509_NAME* name) {
  BIO* bio = BIO_new(BIO_s_mem());
  X509_NAME_print_ex(bio, name, 0, 0x2031F);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return text;
}

inline std::string NameDer(const X509_NAME* name) {
  unsigned char* der = nullptr;
  const int n = i2d_X509_NAME(name, &der);
  std::string bytes(reinterpret_cast<const char*>(der), n > 0 ? static_cast<std::size_t>(n) : 0);
  OPENSSL_free(der);
  return bytes;
}

// Root, intermediate and leaf certificates made by openssl, once per test
// program; the leaf's file also holds its private key.
struct Chain {
  explicit Chain(const TempDir& dir) {
    auto key = [&](const std::string& name) {
      Openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out",
               dir / (name + ".key")});
      return dir / (name + ".key");
    };
    WriteFile(dir / "ext.cnf",
              "[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n"
              "[leaf]\nbasicConstraints=CA:FALSE\n");
    root = dir / "root.pem";
    inter = dir / "inter.pem";
    leaf = dir / "leaf.pem";
    leaf_key = key("leaf");
    Openssl({"req", "-x509", "-new", "-key", key("root"), "-subj", "/CN=Root", "-days", "30",
             "-out", root});
    Openssl({"req", "-new", "-key", key("inter"), "-subj", "/CN=Inter", "-out", dir / "i.csr"});
    Openssl({"x509", "-req", "-in", dir / "i.csr", "-CA", root, "-CAkey", dir / "root.key",
             "-set_serial", "2", "-days", "30", "-extfile", dir / "ext.cnf", "-extensions", "ca",
             "-out", inter});
    Openssl({"req", "-new", "-key", leaf_key, "-subj", "/CN=cam", "-out", dir / "l.csr"});
    Openssl({"x509", "-req", "-in", dir / "l.csr", "-CA", inter, "-CAkey", dir / "inter.key",
             "-set_serial", "3", "-days", "30", "-extfile", dir / "ext.cnf", "-extensions", "leaf",
             "-out", leaf});
    leaf_with_key = dir / "leaf-with-key.pem";
    WriteFile(leaf_with_key, ReadFile(leaf_key) + ReadFile(leaf));
  }
  std::string root, inter, leaf, leaf_key, leaf_with_key;
};

}  // namespace tavik::vorlan::security_testing
