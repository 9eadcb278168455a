#pragma once

#include "analytics/Interface.h"

// The entry points of the session manager library, libscena-sessions. Nobody
// links it: callers open it by name and look these up by their unmangled
// names. None lets an exception escape.
extern "C" {

// A new reference to the library's one session factory, created on first use
// (a single-session factory when the analytics settings allow one session).
// 53 for a null address, 55 when creation fails.
analytics::RESULT CreateSessionFactory(analytics::IFactory** factory);
// A session with one reference for the caller: the same one on every call in
// single-session mode, a new one otherwise. 53 for a null address; otherwise
// the result of the last step taken.
analytics::RESULT CreateSession(analytics::ISession** session);
// Creates the library's factory when none is held; 0, 55 on failure.
analytics::RESULT InitializeSessionManager();
// Drops the library's factory reference; 0, 54 on failure.
analytics::RESULT DeinitializeSessionManager();
}

namespace sessionmanager {

// The library's base name; the file opened is this plus ".so".
inline constexpr const char* kSessionManagerDll = "libscena-sessions";

}  // namespace sessionmanager

typedef analytics::RESULT (*SM_INITDEINIT)();
typedef analytics::RESULT (*CREATE_SESSION)(analytics::ISession** session);
