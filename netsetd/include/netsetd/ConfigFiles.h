#pragma once

// The files through which other programs take the network settings: the
// host name, the resolver, the NTP servers and the web server's ports and
// TLS sockets; the default host name; and the reloads that make the host
// name, the web server and the NTP service take them up.
//
// /etc/hostname, /etc/resolv.conf and /etc/ntp.conf are links to files in
// /tmp/.netsetd; the web server's main file /etc/lighttpd/lighttpd.conf is
// rewritten only when it does not include the port file
// /tmp/.netsetd/lighttpd.conf. All files are replaced whole (GeneratedFile).
//
// Single-threaded: the daemon's main loop only.

#include <string>
#include <vector>

namespace netsetd {

class GeneratedFile;

constexpr const char* kLighttpdMainFile = "/etc/lighttpd/lighttpd.conf";
constexpr const char* kLighttpdSslFile = "/etc/lighttpd/conf.d/ssl.conf";

// Saves "<model>-<serial>" of the read-only device settings as the host name
// when none is set ("Frelan" and "0000000" stand in for missing ones).
void construct_default_hostname();

void netsetd_write_hostname();
int run_hostname_command();

void netsetd_write_resolvconf();
// One "search" line's elements under its six-element and 256-character
// limits; `length` is -1 while nothing is on the line.
void write_search_elements(GeneratedFile& file, int* length, int* count,
                           const std::vector<std::string>& list);
// A titled group of server lines (nothing for an empty list; no title line
// for a null title). Link-local addresses get "%eth0".
void write_server_lines(GeneratedFile& file, const char* title, const char* keyword,
                        const std::vector<std::string>& list);

void netsetd_write_ntpconf();
int reload_ntp_angel();

// Turns HTTPS off (and HTTP on) when its certificate is gone; 0 when it did.
int disable_ssl_on_no_cert();
void netsetd_write_lighttpdconf();
void reload_webserver();

// The main template of the web server's configuration.
extern const char* const kLighttpdMainTemplate;

}  // namespace netsetd
