#include "netsetd/ConfigFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "kesta/kesta.h"
#include "netsetd/Command.h"
#include "netsetd/GeneratedFile.h"
#include "netsetd/Log.h"
#include "netsetd/Settings.h"
#include "netsetd/Validation.h"

namespace netsetd {

const char* const kLighttpdMainTemplate =
    "# written by netsetd\n"
    "include \"/tmp/.netsetd/lighttpd.conf\"\n"
    "\n"
    "server.pid-file = \"/var/run/lighttpd.pid\"\n"
    "server.document-root = \"/var/www\"\n"
    "server.event-handler = \"poll\"\n"
    "\n"
    "server.username = \"root\"\n"
    "server.groupname = \"root\"\n"
    "\n"
    "server.max-connections = 16\n"
    "\n"
    "server.errorfile-prefix = \"/var/www/errors/\"\n"
    "\n"
    "$HTTP[\"url\"] =~ \"^/control/\" {\n"
    "  server.errorfile-prefix = \"/var/www/soap1.1-errors/\"\n"
    "}\n"
    "\n"
    "$HTTP[\"url\"] =~ \"^/onvif/\" {\n"
    "  server.errorfile-prefix = \"/var/www/soap1.2-errors/\"\n"
    "}\n"
    "\n"
    "server.modules = (\n"
    "  \"mod_access\",\n"
    "  \"mod_accesslog\",\n"
    "  \"mod_alias\",\n"
    "  \"mod_rewrite\",\n"
    "  \"mod_redirect\",\n"
    "  \"mod_proxy\",\n"
    "  \"mod_fastcgi\",\n"
    "  \"mod_cgi\",\n"
    "  \"mod_auth\",\n"
    "  \"mod_jpeg\",\n"
    "  \"mod_monitor\"\n"
    ")\n"
    "\n"
    "auth.backend = \"gatrol\"\n"
    "\n"
    "jpeg.file-fmt = \"/tmp/snapshot/img%d.jpg\"\n"
    "jpeg.url = ( \"/jpeg\", \"/api/jpeg\" )\n"
    "\n"
    "# monitor.maxload is the load average at which the web server stops\n"
    "# taking requests. 0, the default, turns the load monitor off.\n"
    "# With a positive value the server answers HTTP 503 (Service\n"
    "# Unavailable) while the one-minute load average reaches or exceeds it.\n"
    "#\n"
    "monitor.maxload = 0\n"
    "\n"
    "# monitor.checkseconds is how often, in seconds, the load average is\n"
    "# checked; the default is 20 seconds.\n"
    "# The system updates the load average every five seconds, so values\n"
    "# below 5 add nothing.\n"
    "# The default is recommended: change the line below only when the load\n"
    "# must be followed more closely.\n"
    "#\n"
    "# monitor.checkseconds = 20\n"
    "\n"
    "# 14 megabits max out\n"
    "server.kbytes-per-second = 1800\n"
    "\n"
    "server.errorlog = \"/tmp/lighttpd.error.log\"\n"
    "\n"
    "# Include configuration fragments\n"
    "include_shell \"cat /etc/lighttpd/conf.d/*.conf\"\n";

namespace {

using Json = std::unique_ptr<cJSON, JsonDeleter>;

std::optional<std::string> ReadOnlyDevice(const char* name) {
  char* text = nullptr;
  if (kestaGetValue("Device/ReadOnly", name, &text) < 0 || text == nullptr) {
    kestaFree(text);
    return std::nullopt;
  }
  std::string value = text;
  kestaFree(text);
  return value;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool StartsWithLinkLocal(const std::string& text) {
  return text.size() >= 5 && ::strncasecmp(text.c_str(), "fe80:", 5) == 0;
}

}  // namespace

void construct_default_hostname() {
  Json current(get_json_value("[Hostname]Name"));
  if (current != nullptr && !cJSON_IsNull(current.get())) {
    return;
  }
  std::optional<std::string> model = ReadOnlyDevice("ModelName");
  if (!model) {
    netsetd_log(kLogWarning, "%s: no Device/ReadOnly ModelName; using Frelan", __func__);
    model = "Frelan";
  }
  std::optional<std::string> serial = ReadOnlyDevice("SerialNumber");
  if (!serial) {
    netsetd_log(kLogWarning, "%s: no Device/ReadOnly SerialNumber; using 0000000", __func__);
    serial = "0000000";
  }
  const std::string name = *model + "-" + *serial;
  Json holder(cJSON_CreateObject());
  if (holder == nullptr ||
      cJSON_AddStringToObject(holder.get(), "[Hostname]Name", name.c_str()) == nullptr) {
    netsetd_log(kLogCritical, "%s:%d: Could not construct JSON object from %s", __func__, __LINE__,
                name.c_str());
    return;
  }
  set_json_value(holder->child);
}

void netsetd_write_hostname() {
  const std::optional<std::string> name = get_string("[Hostname]Name");
  if (!name) {
    netsetd_log(kLogCritical, "%s:%d: Could not create or get hostname", __func__, __LINE__);
    return;
  }
  std::unique_ptr<GeneratedFile> file = open_file("/etc/hostname");
  if (file == nullptr) {
    netsetd_log(kLogCritical, "%s:%d: Cannot open hostname file %s", __func__, __LINE__,
                "/etc/hostname");
    return;
  }
  netsetd_log(kLogInfo, "%s: Writing hostname '%s' to %s", __func__, name->c_str(),
              "/etc/hostname");
  file->Printf("%s\n# hostname set by netsetd\n", name->c_str());
  if (file->Close()) {
    netsetd_console(__func__, "Hostname set to %s", name->c_str());
  }
}

int run_hostname_command() {
  const std::vector<std::string> argv = {"hostname", "-F", "/etc/hostname"};
  const int rc = run_command(argv);
  if (rc != 0) {
    netsetd_log(kLogError, "%s: Call to '%s' had rc=%d", __func__, command_text(argv).c_str(), rc);
    return 0;
  }
  return 1;
}

void write_server_lines(GeneratedFile& file, const char* title, const char* keyword,
                        const std::vector<std::string>& list) {
  if (list.empty()) {
    return;
  }
  if (title != nullptr) {
    file.Printf("\n# %s\n", title);
  }
  for (const std::string& element : list) {
    // A link-local server is reachable only through its interface.
    if (StartsWithLinkLocal(element)) {
      file.Printf("%s %s%%eth0\n", keyword, element.c_str());
    } else {
      file.Printf("%s %s\n", keyword, element.c_str());
    }
  }
}

void write_search_elements(GeneratedFile& file, int* length, int* count,
                           const std::vector<std::string>& list) {
  for (const std::string& element : list) {
    const int size = static_cast<int>(element.size());
    if (*count >= 6) {
      netsetd_log(kLogDebug, "%s:%d: Skipping search element '%s' (already have six)", __func__,
                  __LINE__, element.c_str());
    } else if (*length + size + 1 > 256) {
      netsetd_log(kLogDebug, "%s:%d: Skipping search element '%s' (> 256 chars)", __func__,
                  __LINE__, element.c_str());
    } else {
      netsetd_log(kLogDebug, "%s:%d: Writing search element '%s' to %s", __func__, __LINE__,
                  element.c_str(), file.path().c_str());
      file.Printf("%s %s", *length < 0 ? "search" : "", element.c_str());
      *length += size + 1;
      *count += 1;
    }
  }
}

void netsetd_write_resolvconf() {
  const bool enabled = get_bool("[DNS]Enabled");
  std::vector<std::string> search;
  std::vector<std::string> dhcp4;
  std::vector<std::string> manual;
  std::vector<std::string> dhcp6;
  std::vector<std::string> discovery;
  if (enabled) {
    search = get_enabled_list("[DNS/Manual]Enabled", "[DNS/Manual]Search");
    bool manual_read = false;
    if (get_bool("[IPv4]Enabled")) {
      if (get_bool("[IPv4/DHCP]Enabled")) {
        dhcp4 = get_enabled_list("[DNS/IPv4/DHCP]Enabled", "[DNS/IPv4/DHCP]Servers");
      }
      manual = get_enabled_list("[DNS/Manual]Enabled", "[DNS/Manual]Servers");
      manual_read = true;
    }
    if (get_bool("[IPv6]Enabled")) {
      if (get_bool("[IPv6/Stateful]Enabled")) {
        dhcp6 = get_enabled_list("[DNS/IPv6/DHCP]Enabled", "[DNS/IPv6/DHCP]Servers");
      }
      discovery = get_enabled_list("[DNS/IPv6/Discovery]Enabled", "[DNS/IPv6/Discovery]Servers");
      if (!manual_read) {
        manual = get_enabled_list("[DNS/Manual]Enabled", "[DNS/Manual]Servers");
      }
    }
  }
  const bool servers = !dhcp4.empty() || !manual.empty() || !dhcp6.empty() || !discovery.empty();

  std::unique_ptr<GeneratedFile> file = open_file("/etc/resolv.conf");
  if (file == nullptr) {
    netsetd_log(kLogCritical, "%s:%d: Cannot create resolv.conf", __func__, __LINE__);
    return;
  }
  file->Write("# written by netsetd\n");
  if (!enabled) {
    file->Write("\n# DNS is disabled.\n");
  } else if (!servers) {
    file->Write("\n# DNS is enabled, but no servers were found.\n");
  } else {
    int length = -1;
    int count = 0;
    if (const std::optional<std::string> domain = get_string("[Hostname]Domain")) {
      file->Printf("search %s", domain->c_str());
      length = static_cast<int>(domain->size());
      count = 1;
    }
    // The learned search domains are not written: only the host's domain
    // and the manual ones make the line.
    write_search_elements(*file, &length, &count, search);
    if (length > 0) {
      file->Write("\n");
    }
    netsetd_log(kLogDebug, "%s:%d: Writing nameservers to %s", __func__, __LINE__,
                file->path().c_str());
    write_server_lines(*file, "manually configured DNS servers", "nameserver", manual);
    write_server_lines(*file, "DHCP DNS servers", "nameserver", dhcp4);
    write_server_lines(*file, dhcp4.empty() ? "DHCP DNS servers" : nullptr, "nameserver", dhcp6);
    write_server_lines(*file, "IPv6 discovery DNS servers", "nameserver", discovery);
  }
  if (file->Close()) {
    netsetd_console(__func__, "Wrote /etc/resolv.conf");
  }
}

void netsetd_write_ntpconf() {
  const bool enabled = get_bool("[NTP]Enabled");
  std::vector<std::string> dhcp4;
  std::vector<std::string> dhcp6;
  std::vector<std::string> discovery;
  std::vector<std::string> manual;
  if (enabled) {
    if (get_bool("[IPv4]Enabled") && get_bool("[IPv4/DHCP]Enabled")) {
      dhcp4 = get_enabled_list("[NTP/IPv4/DHCP]Enabled", "[NTP/IPv4/DHCP]Servers");
    }
    if (get_bool("[IPv6]Enabled")) {
      if (get_bool("[IPv6/Stateful]Enabled")) {
        dhcp6 = get_enabled_list("[NTP/IPv6/DHCP]Enabled", "[NTP/IPv6/DHCP]Servers");
      }
      discovery = get_enabled_list("[NTP/IPv6/Discovery]Enabled", "[NTP/IPv6/Discovery]Servers");
    }
    manual = get_enabled_list("[NTP/Manual]Enabled", "[NTP/Manual]Servers");
  }
  std::unique_ptr<GeneratedFile> file = open_file("/etc/ntp.conf");
  if (file == nullptr) {
    netsetd_log(kLogCritical, "%s:%d: Cannot create ntp.conf", __func__, __LINE__);
    return;
  }
  file->Write("# written by netsetd\ndisable monitor\n");
  if (!enabled) {
    file->Write("\n# NTP is disabled\n");
  } else if (dhcp4.empty() && dhcp6.empty() && discovery.empty() && manual.empty()) {
    file->Write("\n# NTP is enabled, but no servers configured.\n");
  } else {
    write_server_lines(*file, "manually configured time servers", "server", manual);
    write_server_lines(*file, "IPv4 DHCP time servers", "server -4", dhcp4);
    write_server_lines(*file, "IPv6 DHCP time servers", "server -6", dhcp6);
    write_server_lines(*file, "IPv6 discovery time servers", "server -6", discovery);
  }
  if (file->Close()) {
    netsetd_console(__func__, "Wrote /etc/ntp.conf");
  }
}

int reload_ntp_angel() {
  const int rc = signal_processes("ntp-angel", SIGUSR2, true);
  if (rc != 0) {
    netsetd_log(kLogError, "%s: Call to '%s' had rc=%d", __func__,
                "kill -USR2 $(pidof -s ntp-angel)", rc);
    return 0;
  }
  return 1;
}

int disable_ssl_on_no_cert() {
  const std::optional<std::string> certificate = get_string("[Webserver/HTTPS]Certificate");
  if (!certificate || !get_bool("[Webserver/HTTPS]Enabled") || IsRegularFile(*certificate)) {
    return 1;
  }
  netsetd_log(kLogError, "%s: HTTPS Certificate not found.  Disabling HTTPS.", __func__);
  Json values(cJSON_CreateObject());
  if (values != nullptr) {
    cJSON_AddTrueToObject(values.get(), "[Webserver/HTTP]Enabled");
    cJSON_AddFalseToObject(values.get(), "[Webserver/HTTPS]Enabled");
    for (cJSON* item = values->child; item != nullptr; item = item->next) {
      set_json_value(item);
    }
  }
  return 0;
}

void netsetd_write_lighttpdconf() {
  const bool http = get_bool("[Webserver/HTTP]Enabled");
  const bool https = get_bool("[Webserver/HTTPS]Enabled");
  const int http_port = get_int("[Webserver/HTTP]Port");
  const int https_port = get_int("[Webserver/HTTPS]Port");
  const bool ipv4 = get_bool("[IPv4]Enabled");
  const bool ipv6 = get_bool("[IPv6]Enabled");
  std::optional<std::string> certificate;
  std::optional<std::string> authority;
  if (https) {
    certificate = get_string("[Webserver/HTTPS]Certificate");
    authority = get_string("[Webserver/HTTPS]Authority");
  }
  const char* bind = !http ? "127.0.0.1" : ipv4 ? "0.0.0.0" : "[::]";

  if (::unlink(kLighttpdSslFile) != 0 && errno != ENOENT) {
    netsetd_log(kLogWarning, "%s: can't delete %s: %s", __func__, kLighttpdSslFile,
                std::strerror(errno));
  }

  const char* reason = nullptr;
  std::ifstream main(kLighttpdMainFile, std::ios::binary);
  if (!main) {
    reason = "Missing lighttpd.conf; creating it";
  } else {
    struct stat st {};
    if (::stat(kLighttpdMainFile, &st) != 0) {
      netsetd_log(kLogCritical, "%s:%d: Can't stat lighttpd.conf", __func__, __LINE__);
      return;
    }
    std::ostringstream content;
    content << main.rdbuf();
    const std::string text = content.str();
    if (text.find("server.port") != std::string::npos ||
        text.find("server.bind") != std::string::npos ||
        text.find("$SERVER[\"socket\"]") != std::string::npos ||
        text.find("/tmp/.netsetd/lighttpd.conf") == std::string::npos) {
      reason = "Incorrect lighttpd.conf; rewriting it";
    }
  }
  main.close();
  if (reason != nullptr) {
    netsetd_log(kLogWarning, "%s: %s", __func__, reason);
    std::unique_ptr<GeneratedFile> file = open_plain_file(kLighttpdMainFile);
    if (file == nullptr) {
      netsetd_log(kLogCritical, "%s:%d: Can't write lighttpd.conf", __func__, __LINE__);
      return;
    }
    file->Write(kLighttpdMainTemplate);
    if (!file->Close()) {
      netsetd_log(kLogCritical, "%s:%d: Can't write lighttpd.conf", __func__, __LINE__);
      return;
    }
  }

  std::unique_ptr<GeneratedFile> ports = open_netsetd_file("lighttpd.conf");
  if (ports == nullptr) {
    netsetd_log(kLogCritical, "%s:%d: Cannot create /tmp/.netsetd/lighttpd.conf", __func__,
                __LINE__);
    return;
  }
  ports->Printf("# written by netsetd\nserver.port = %d\nserver.bind = \"%s\"\n", http_port, bind);
  if (ipv4 && ipv6 && http) {
    ports->Printf("\n$SERVER[\"socket\"] == \"[::]:%d\" { }\n", http_port);
  }
  if (https) {
    // The names go between double quotes in a file the web server reads as
    // root: one that could end the quotes would add configuration of its
    // own, so such a block is left out like one without a certificate.
    if (!certificate) {
      netsetd_log(kLogError, "%s: HTTPS is enabled without a certificate; no TLS socket written",
                  __func__);
    } else if (!is_safe_config_path(certificate->c_str()) ||
               (authority && !is_safe_config_path(authority->c_str()))) {
      netsetd_log(kLogError, "%s: HTTPS certificate or authority name is not usable; no TLS "
                  "socket written", __func__);
    } else {
      for (const auto& [wanted, address] : {std::pair{ipv4, "0.0.0.0"}, std::pair{ipv6, "[::]"}}) {
        if (!wanted) {
          continue;
        }
        ports->Printf(
            "\n$SERVER[\"socket\"] == \"%s:%d\" {\n\tssl.engine = \"enable\"\n\tssl.pemfile = "
            "\"%s\"\n",
            address, https_port, certificate->c_str());
        if (authority) {
          ports->Printf("\tssl.ca-file = \"%s\"\n", authority->c_str());
        }
        ports->Write("}\n");
      }
    }
  }
  if (!ports->Close()) {
    netsetd_log(kLogCritical, "%s:%d: Cannot create /tmp/.netsetd/lighttpd.conf", __func__,
                __LINE__);
  }
}

void reload_webserver() {
  const int rc = signal_processes("lighttpd-angel", SIGHUP);
  if (rc != 0) {
    netsetd_log(kLogError, "%s: While reloading webserver, received code %d on '%s'", __func__, rc,
                "kill -HUP $(pidof lighttpd-angel)");
  }
}

}  // namespace netsetd
