#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "CastrelTestSupport.h"
#include "castrel/events/KeyManager.h"
#include "castrel/events/UpnpRootDevice.h"
#include "tavik/core/IniFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace castrel::events {
namespace {

using castrel::testing::RunCommand;
using tavik::settings::TavikSettingsClient;

std::unique_ptr<TavikSettingsClient> Settings(const std::string& keys) {
  tavik::core::IniFile ini;
  ini.LoadFromString(keys.empty() ? "" : "[Applications/castrel-events/Keys]\n" + keys);
  return std::make_unique<TavikSettingsClient>(TavikSettingsClient::kLocal, ini);
}

std::string PythonBase64(const std::string& hex) {
  return RunCommand(std::string(TAVIK_PYTHON) +
                    " -c 'import base64, sys; s = base64.b64encode(bytes.fromhex(sys.argv[1]))"
                    ".decode(); print(s if s.endswith(\"=\") else s + \"=\")' " +
                    hex);
}

// A key registration peer: takes one connection, keeps the request, sends
// the answer's pieces with pauses, then closes (or keeps it open).
class KeyPeer {
 public:
  KeyPeer(std::vector<std::string> pieces, bool close_after = true)
      : pieces_(std::move(pieces)), close_after_(close_after) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(fd_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  ~KeyPeer() {
    thread_.join();
    close(fd_);
  }
  _ipaddr_t Address() const {
    _ipaddr_t a("127.0.0.1");
    a.SetPort(static_cast<uint16_t>(port_));
    return a;
  }
  std::string request;

 private:
  void Serve() {
    const int c = accept(fd_, nullptr, nullptr);
    char buffer[4096];
    pollfd p{c, POLLIN, 0};
    while (poll(&p, 1, 300) > 0) {
      const ssize_t n = read(c, buffer, sizeof buffer);
      if (n <= 0)
        break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    for (const auto& piece : pieces_) {
      (void)!write(c, piece.data(), piece.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!close_after_)
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    close(c);
  }
  std::vector<std::string> pieces_;
  bool close_after_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

const char* const kTree = R"(<root xmlns="urn:schemas-upnp-org:device-1-0"><device>
<deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType><friendlyName>Lobby cam</friendlyName>
<UDN>uuid:root</UDN></device></root>)";

TEST(KeyManagerTest, EncodesTheKeyAsTheManagerExpects) {
  const std::string m33 = "00" + std::string(64, 'c');
  const std::string m32 = std::string(64, 'd');
  auto settings = Settings("Bits = 1024\nExponent = 010001\nModulus = " + m33 + "\n");
  KeyManager keys(*settings);
  EXPECT_EQ(keys.GetKeySize(), "1024");
  EXPECT_EQ(keys.GetExponent(), "AQAB=");
  EXPECT_EQ(keys.GetModulus().size(), 45u);
  EXPECT_EQ(keys.GetModulus(), PythonBase64(m33));
  EXPECT_EQ(KeyManager::EncodeKey(m32).size(), 44u);
  EXPECT_EQ(KeyManager::EncodeKey(m32), PythonBase64(m32));
  EXPECT_EQ(KeyManager::EncodeKey("01"), "AQ==");
  // The defaults: 256 bits, 65537 and a 33-byte modulus.
  auto none = Settings("");
  KeyManager defaults(*none);
  EXPECT_EQ(defaults.GetKeySize(), "256");
  EXPECT_EQ(defaults.GetExponent(), "AQAB=");
  EXPECT_EQ(defaults.GetModulus().size(), 45u);

  UpnpRootDevice root(nullptr);
  root.GenerateFromXml("http://0.0.0.0/Device.xml", kTree);
  EXPECT_EQ(keys.CreateKeyRegRequest(root),
            "[keyRegRequest]\ndevUdn=uuid:root\ndeviceName=Lobby cam\nkeyNBits=1024\n"
            "pubKeyEBuff=AQAB=\npubKeyNBuff=" + PythonBase64(m33) + "\n");
}

TEST(KeyManagerTest, ExtractsTheManagersUrl) {
  const struct {
    const char* answer;
    const char* url;  // null: fails
  } kCases[] = {
      {"[keyRegResponse]\ndmUrl=http://192.0.2.1:8080/sm.xml\n", "http://192.0.2.1:8080/sm.xml"},
      {"[keyRegResponse]\nsecurityMode=1\ndmPubKeyEBuff=AQAB=\ndmUrl=http://h/x\ndmUdn=u\n",
       "http://h/x"},
      {"[keyRegResponse]\ndmUrl=http://h/x", nullptr},
      {"[keyRegResponse]\ndmUrl=ftp://h/x\n", nullptr},
      {"", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answer);
    if (c.url != nullptr) {
      EXPECT_EQ(KeyManager::ExtractDmUrl(c.answer), c.url);
    } else {
      EXPECT_THROW(KeyManager::ExtractDmUrl(c.answer), tavik::osa::Exception);
    }
  }
}

TEST(KeyManagerTest, TalksToTheKeyPeer) {
  auto settings = Settings("Exponent = 010001\n");
  KeyManager keys(*settings);
  keys.SetAnswerTimeForTesting(std::chrono::milliseconds(1000));
  UpnpRootDevice root(nullptr);
  root.GenerateFromXml("http://0.0.0.0/Device.xml", kTree);
  {
    // An answer in two writes.
    KeyPeer peer({"[keyRegResponse]\nsecurityMode=0\ndm", "Url=http://192.0.2.1/sm.xml\n"}, false);
    EXPECT_EQ(keys.PerformKeyRegRequest(root, peer.Address()), "http://192.0.2.1/sm.xml");
    // The request's bytes exactly, line feeds only.
    EXPECT_EQ(peer.request, keys.CreateKeyRegRequest(root));
  }
  {
    // No final line feed: the peer's close ends the wait, and it fails.
    KeyPeer peer({"[keyRegResponse]\ndmUrl=http://192.0.2.1/sm.xml"});
    EXPECT_THROW(keys.PerformKeyRegRequest(root, peer.Address()), tavik::osa::Exception);
  }
  {
    // No answer at all within the (shortened) time.
    KeyPeer peer({}, false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(keys.PerformKeyRegRequest(root, peer.Address()), std::exception);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
}

}  // namespace
}  // namespace castrel::events
