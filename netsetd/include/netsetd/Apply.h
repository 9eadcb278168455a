#pragma once

// The order in which changed settings reach the running system, the
// detection of eth0's address changes after every application, and the
// change signals that go out from the daemon's main loop one per dispatch.
//
// Single-threaded: everything runs on the GLib default main context.

#include <glib.h>

#include <cstdint>
#include <string>

namespace netsetd {

// Bits of the pending-signal word.
constexpr std::uint32_t SIGNAL_IPV4_CHANGE = 0x1;
constexpr std::uint32_t SIGNAL_IPV6_ADDED = 0x2;
constexpr std::uint32_t SIGNAL_IPV6_REMOVED = 0x4;
constexpr std::uint32_t SIGNAL_MTU_CHANGE = 0x8;

// Every apply step (start-up).
constexpr std::uint32_t APPLY_ALL = 0xffffffffu;

// Runs the steps whose bits are set, in their fixed order; every step runs
// even after an earlier one failed. `restart` (a Set) adds the web server and
// NTP reloads and the MTU signal. 1 when every counting step succeeded.
int apply_settings(std::uint32_t flags, bool restart);

// Compares eth0's addresses with the previous ones and keeps the current
// ones. Added and removed IPv6 addresses are queued in both modes; with
// `signal` the changes are marked for sending. True when anything changed.
bool detect_address_changes(bool signal);

// Marks signals to send and wakes the default main context.
void mark_signal_flag(std::uint32_t bits);

// The pending-signal word the signal source watches.
std::uint32_t* pending_signals();

// Where the change signals go (the bus bindings' notify functions); each
// answers 1 when the signal was sent. Unset members send nothing and count as
// sent.
struct SignalEmitter {
  int (*ipv4_address_change)(const char* address) = nullptr;
  int (*ipv6_address_added)(const char* address) = nullptr;
  int (*ipv6_address_removed)(const char* address) = nullptr;
  int (*mtu_change)(std::uint32_t mtu) = nullptr;
};
void set_signal_emitter(const SignalEmitter& emitter);

// Sends exactly one signal, the first that applies in the order IPv4 change,
// one added IPv6 address, one removed IPv6 address, MTU, and clears what it
// sent. The emission's result (1 when nothing was to be sent). A failed
// emission is logged and that one signal dropped.
int send_signals(std::uint32_t* word);

// A source that dispatches send_signals while the word is not 0. It stays
// attached even after a failed emission, so later changes still go out.
GSource* signal_source_new(std::uint32_t* word);

// Forgets the previous addresses and empties the queues (start and tests).
void reset_address_state();

// Writes "<key> = <value>" for every readable setting, in table order, the
// values in indented JSON; false when the file cannot be written.
bool write_settings_dump(const char* name = "current_settings.txt");

}  // namespace netsetd
