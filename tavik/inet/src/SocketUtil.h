#pragma once

#include <string>

#include "tavik/inet/SocketException.h"

namespace tavik::osa::detail {

inline constexpr const char kLocalSocketDir[] = "/tmp/sockets/";

// The call's text, then ": errno(<n>): <description>".
std::string SystemErrorText(const char* call, int err);

// Throws SocketException(kSystemError) with the system error text of `call`
// for the current errno.
[[noreturn]] void ThrowSystemError(const char* call);

// Path of the local stream socket named `name`: empty for an empty name,
// otherwise "/tmp/sockets/" + name unless the name already starts with it.
// Refuses (error 2) paths longer than 107 characters and bytes outside
// 0x20..0x7E, in that order. Creates the missing directories with mode 0755
// and refuses a path whose directories under /tmp/sockets are symbolic links
// or not directories.
std::string MakeLocalSocketPath(const std::string& name);

// Whether the system has a configured (non-loopback) IPv6 address that a
// passive wildcard socket could use.
bool HaveIpv6();

// Milliseconds for poll from a time-out in whole seconds (all ones: -1).
int PollTimeout(unsigned seconds);

// Creates a pipe whose write end is non-blocking and both ends close on exec.
void MakeWakePipe(int fds[2]);
void CloseWakePipe(int fds[2]);

}  // namespace tavik::osa::detail
