#pragma once

// Test support: the simulated bus providers (bus-providers.py beside this
// folder) as a child process on the test's private bus, with its control
// object reached over a bus connection of the caller's choosing.
//
// Needs TestBus.h (tavik/msgbus/tests) and nlohmann_json.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestBus.h"
#include "tavik/msgbus/IMsgBus.h"
#include "tavik/msgbus/MsgBusMsgArgumentReader.h"
#include "tavik/msgbus/MsgBusObjectSelector.h"
#include "tavik/msgbus/MsgBusRemoteMethod.h"

namespace tavik::testing {

inline std::string ProvidersScript() {
  return std::string(TAVIK_SOURCE_DIR) + "/platform/bus-providers/bus-providers.py";
}

// One bus call the providers received: its member and its arguments written
// as JSON ("TriggerRelay [\"R\",0,3]").
struct ReceivedCall {
  std::string interface;
  std::string text;
};

class SimulatedProviders {
 public:
  // Starts the program with the JSON description on the bus at `address`,
  // the shared private bus by default.
  // With `services`, the services registry and the networking service too;
  // with `lens_and_security`, zoom, the second focus and security.
  explicit SimulatedProviders(const std::string& description, std::string address = "",
                              bool services = false, bool lens_and_security = false) {
    if (address.empty())
      address = SharedBusDaemon().address();
    char pattern[] = "/tmp/bus-providers-XXXXXX.json";
    const int fd = mkstemps(pattern, 5);
    if (fd < 0)
      throw std::runtime_error("mkstemps");
    close(fd);
    path_ = pattern;
    std::ofstream(path_) << description;
    std::vector<std::string> argv{TAVIK_PYTHON, ProvidersScript(), path_, "--address", address};
    if (services)
      argv.push_back("--services");
    if (lens_and_security)
      argv.push_back("--lens-and-security");
    child_ = std::make_unique<ChildProcess>(argv);
    if (child_->ReadLine() != "ready")
      throw std::runtime_error("the simulated providers did not start");
  }
  ~SimulatedProviders() {
    child_.reset();
    std::remove(path_.c_str());
  }
  SimulatedProviders(const SimulatedProviders&) = delete;
  SimulatedProviders& operator=(const SimulatedProviders&) = delete;

  // Control calls, answered before they return. Sent over `bus`, they also
  // follow every earlier message of that connection to the providers.
  static void SetAlarm(tavik::msgbus::IMsgBus* bus, const std::string& bank, unsigned index,
                       bool state) {
    auto call = Method("SetAlarm");
    call << bank << index << state;
    Send(bus, call);
  }
  static void SetIdleState(tavik::msgbus::IMsgBus* bus, int state) {
    auto call = Method("SetIdleState");
    call << state;
    Send(bus, call);
  }
  static void SetCurrentPreset(tavik::msgbus::IMsgBus* bus, const std::string& name) {
    auto call = Method("SetCurrentPreset");
    call << name;
    Send(bus, call);
  }
  static void SendRestart(tavik::msgbus::IMsgBus* bus, int value) {
    auto call = Method("SendRestart");
    call << value;
    Send(bus, call);
  }
  static void SetRestartAnswer(tavik::msgbus::IMsgBus* bus, bool accepted) {
    auto call = Method("SetRestartAnswer");
    call << accepted;
    Send(bus, call);
  }
  static void SetPasswordLevel(tavik::msgbus::IMsgBus* bus, int level) {
    auto call = Method("SetPasswordLevel");
    call << level;
    Send(bus, call);
  }
  static void SendVideoState(tavik::msgbus::IMsgBus* bus, bool lost) {
    auto call = Method("SendVideoState");
    call << lost;
    Send(bus, call);
  }
  static void SendAudioConfigurationChange(tavik::msgbus::IMsgBus* bus, bool changed) {
    auto call = Method("SendAudioConfigurationChange");
    call << changed;
    Send(bus, call);
  }
  // An empty text forgets the type; either way "StateChange" follows.
  static void SetServices(tavik::msgbus::IMsgBus* bus, const std::string& type,
                          const std::string& text) {
    auto call = Method("SetServices");
    call << type << text;
    Send(bus, call);
  }
  static void SetAddress(tavik::msgbus::IMsgBus* bus, const std::string& address, bool signal) {
    auto call = Method("SetAddress");
    call << address << signal;
    Send(bus, call);
  }
  // The JSON value that "Get" answers for the setting; an empty text
  // removes it.
  static void SetSetting(tavik::msgbus::IMsgBus* bus, const std::string& name,
                         const std::string& json) {
    auto call = Method("SetSetting");
    call << name << json;
    Send(bus, call);
  }
  static void SetAnswer(tavik::msgbus::IMsgBus* bus, const std::string& text) {
    auto call = Method("SetAnswer");
    call << text;
    Send(bus, call);
  }
  // Answers of the next networking "Set" calls, one each in order; then
  // the SetAnswer one again.
  static void QueueSetAnswers(tavik::msgbus::IMsgBus* bus, const std::vector<std::string>& texts) {
    auto call = Method("QueueSetAnswers");
    call << texts;
    Send(bus, call);
  }
  // The whole answer of networking "Get"; an empty text returns to the
  // address answer.
  static void SetGetAnswer(tavik::msgbus::IMsgBus* bus, const std::string& text) {
    auto call = Method("SetGetAnswer");
    call << text;
    Send(bus, call);
  }
  // `error` empty clears the failure.
  static void FailMethod(tavik::msgbus::IMsgBus* bus, const std::string& member,
                         const std::string& error) {
    auto call = Method("FailMethod");
    call << member << error;
    Send(bus, call);
  }
  // What security "GetAllowedPermissions" answers for `token`; then
  // "UsersChanged".
  static void SetPermissions(tavik::msgbus::IMsgBus* bus, const std::string& token,
                             const std::vector<std::string>& permissions) {
    auto call = Method("SetPermissions");
    call << token << permissions;
    Send(bus, call);
  }
  // Replaces keys of the second focus ("min", "max", "minTranslation",
  // "maxTranslation", "position"), given as a JSON object.
  static void SetFocusV2(tavik::msgbus::IMsgBus* bus, const std::string& json) {
    auto call = Method("SetFocusV2");
    call << json;
    Send(bus, call);
  }
  static void ClearCalls(tavik::msgbus::IMsgBus* bus) {
    auto call = Method("ClearCalls");
    Send(bus, call);
  }
  // The calls received so far, after every message `bus` sent before.
  static std::vector<ReceivedCall> Calls(tavik::msgbus::IMsgBus* bus) {
    auto call = Method("GetCalls");
    std::unique_ptr<tavik::msgbus::MsgBusMsg> reply(Send(bus, call));
    tavik::msgbus::MsgBusMsgArgumentReader reader(*reply);
    std::string text;
    reader >> text;
    std::vector<ReceivedCall> out;
    for (const auto& entry : nlohmann::json::parse(text)) {
      out.push_back({entry["interface"].get<std::string>(),
                     entry["member"].get<std::string>() + " " + entry["args"].dump()});
    }
    return out;
  }
  // Only the texts.
  static std::vector<std::string> CallTexts(tavik::msgbus::IMsgBus* bus) {
    std::vector<std::string> out;
    for (const auto& c : Calls(bus))
      out.push_back(c.text);
    return out;
  }

 private:
  static tavik::msgbus::MsgBusRemoteMethod Method(const char* member) {
    return tavik::msgbus::MsgBusRemoteMethod(
        tavik::msgbus::MsgBusObjectSelector("com.vantrel.simulation", "/com/vantrel/simulation",
                                            "com.vantrel.simulation.Control"),
        member);
  }
  static tavik::msgbus::MsgBusMsg* Send(tavik::msgbus::IMsgBus* bus,
                                        const tavik::msgbus::MsgBusMsg& call) {
    tavik::msgbus::MsgBusMsg* reply = nullptr;
    bus->SendMsgWaitForReply(call, reply, 10000);
    if (reply == nullptr)
      throw std::runtime_error("no answer from the simulated providers");
    return reply;
  }

  std::string path_;
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace tavik::testing
