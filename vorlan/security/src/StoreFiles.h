#pragma once

#include <string>
#include <string_view>

namespace tavik::vorlan::imp {

// Writes a file of the store that may hold private key material: the
// directory is made (0700) when it is missing, the file is replaced
// atomically and a new file gets mode 0600. True on success.
bool WriteStoreFile(const std::string& path, std::string_view data);

// A PEM pass phrase callback that gives none: a key block under a pass
// phrase is refused instead of asking on a terminal.
int NoPassphrase(char* buffer, int size, int rwflag, void* user);

}  // namespace tavik::vorlan::imp
