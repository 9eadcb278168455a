#pragma once

// The fixture of the tests that run the generated API against the broker
// program and Python peers: one broker per test suite on the fixed ipc
// endpoints, so these tests run only inside scripts/isolate.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PeerProcesses.h"
#include "SyslogCapture.h"
#include "WaitUntil.h"
#include "vmark/interfaces/broker_initiator.h"

namespace vmark::test {

// The texts of a NULL-terminated list (none for NULL).
inline std::vector<std::string> Names(char** list) {
  std::vector<std::string> names;
  for (char** slot = list; slot != nullptr && *slot != nullptr; ++slot)
    names.emplace_back(*slot);
  return names;
}

class BrokerPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    broker_ = new BrokerProcess;
    broker_ready_ = broker_->Start(VMARK_BROKER_PROGRAM);
  }
  static void TearDownTestSuite() {
    delete broker_;
    broker_ = nullptr;
  }

  void SetUp() override {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1")
      GTEST_SKIP() << "needs scripts/isolate (the broker's fixed ipc endpoints)";
    ASSERT_TRUE(broker_ready_);
    TakeLoggedLines();
  }

  // True once the broker lists category/identifier.
  static bool Registered(const char* category, const char* identifier) {
    void* broker = nullptr;
    if (vmark_api_broker_initiator_init(nullptr, &broker, 0, nullptr) != 0)
      return false;
    const bool found = WaitUntil([&] {
      char** categories = nullptr;
      char** identifiers = nullptr;
      unsigned char** enabled = nullptr;
      if (vmark_api_broker_get_targets_send(broker, "broker", category, &categories, &identifiers,
                                            &enabled) != 0)
        return false;
      bool seen = false;
      for (const auto& name : Names(identifiers))
        seen = seen || name == identifier;
      vmark_core_free_string_array(categories);
      vmark_core_free_string_array(identifiers);
      _vmark_core_free_array(enabled);
      return seen;
    });
    vmark_api_broker_initiator_deinit(broker);
    return found;
  }

  // Runs a Python peer to its end; its output is "ok\n" when its checks held.
  static void RunPeer(const std::string& body, const std::vector<std::string>& arguments = {}) {
    PythonPeer peer(std::string(kPythonPeerPrelude) + body, arguments);
    std::string output;
    EXPECT_EQ(peer.Wait(&output), 0) << output;
    EXPECT_EQ(output, "ok\n");
  }

 private:
  static inline BrokerProcess* broker_ = nullptr;
  static inline bool broker_ready_ = false;
};

}  // namespace vmark::test
