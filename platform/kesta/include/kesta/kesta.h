#pragma once

// Flat settings access for programs written against plain C functions.
//
// A setting is a text named by a group ("Applications/netsetd/IPv4/DHCP")
// and a name ("Enabled"). Reads and writes go to the camera's settings
// server over its local socket; the first call connects. A persistent write
// survives a restart of the store; a held write is kept in memory only and is
// gone once the store restarts.
//
// Group names must not hold ']', '\r' or '\n'; names must be valid setting
// keys (no '=', line breaks or surrounding blanks); values must not hold line
// breaks. Anything else is refused with a negative result, so no text can
// smuggle extra settings into the store's line protocol.
//
// Thread-safe: one connection, one call at a time. No function lets an
// exception out.

#ifdef __cplusplus
extern "C" {
#endif

// On success returns 0 and stores in *text a copy of the value, released with
// kestaFree, or NULL when the setting is missing or empty. Negative when an
// argument is NULL or invalid or the store cannot be reached (*text NULL).
int kestaGetValue(const char* group, const char* name, char** text);

// Stores the value persistently. 0 on success, negative on failure.
int kestaSetValue(const char* group, const char* name, const char* text);

// Holds the value in the store's memory without writing it to permanent
// storage. 0 on success, negative on failure.
int kestaSetValueNoPersist(const char* group, const char* name, const char* text);

// Releases a text returned by kestaGetValue; NULL is accepted.
void kestaFree(char* text);

#ifdef __cplusplus
}  // extern "C"
#endif
