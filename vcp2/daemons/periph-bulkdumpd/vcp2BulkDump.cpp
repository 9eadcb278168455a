#include "vcp2BulkDump.h"

#include <fcntl.h>
#include <microhttpd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "bulkDumpPath.h"
#include "vmark/core/Settings.h"

extern char** environ;

namespace {

const char kInitialize[] = "void vcp2BulkDump::initializeHttp()";

MHD_Result AnswerToConnection(void* cls, MHD_Connection* connection, const char* url,
                              const char* method, const char* /*version*/,
                              const char* /*upload_data*/, size_t* /*upload_data_size*/,
                              void** /*con_cls*/) {
  if (cls == nullptr) {
    return MHD_NO;
  }
  return static_cast<vcp2BulkDump*>(cls)->_answerToConnection(connection, url, method) == MHD_YES
             ? MHD_YES
             : MHD_NO;
}

// Runs argv without a shell; the exit status, or -1 when it could not run or
// died of a signal.
int Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// ---- implementations ----

bool vantrelBulkDumpImplementation::getFrame(const std::string& path, bool bayer) {
  return runGetFrameScript(path,
                           bayer ? std::vector<std::string>{"raw"} : std::vector<std::string>{});
}

bool vantrelBulkDumpImplementation::getAveragedBayerFrame(const std::string& path,
                                                          uint8_t averageCount) {
  return runGetFrameScript(path, {"raw", std::to_string(averageCount)});
}

bool vantrelBulkDumpImplementation::runGetFrameScript(const std::string& path,
                                                      const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{kScript};
  std::string line = kScript;
  for (const auto& a : arguments) {
    argv.push_back(a);
    line += " " + a;
  }
  if (Run(argv) != 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: script %s failed", "runGetFrameScript",
             line.c_str());
    return false;
  }
  // The script's file may lie on another file system than the dump
  // directory: then it is copied and removed instead.
  bool moved = std::rename(kScriptOutput, path.c_str()) == 0;
  if (!moved && errno == EXDEV) {
    std::error_code error;
    moved = std::filesystem::copy_file(kScriptOutput, path,
                                       std::filesystem::copy_options::overwrite_existing, error);
    if (moved) {
      std::filesystem::remove(kScriptOutput, error);
    } else {
      std::filesystem::remove(path, error);
    }
  }
  if (!moved) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: rename %s to %s failed", "runGetFrameScript",
             kScriptOutput, path.c_str());
    return false;
  }
  return true;
}

namespace {
bool WriteText(const std::string& path, const char* text) {
  std::ofstream out(path, std::ios::trunc | std::ios::binary);
  out << text;
  out.close();
  return static_cast<bool>(out);
}
}  // namespace

// A file that cannot be written is a failed grab, not a success.
bool fakeBulkDumpImplementation::getFrame(const std::string& path, bool /*bayer*/) {
  return WriteText(path, "fake frame data\n");
}

bool fakeBulkDumpImplementation::getAveragedBayerFrame(const std::string& path,
                                                       uint8_t /*averageCount*/) {
  return WriteText(path, "fake averaged bayer frame data\n");
}

// ---- the device ----

vcp2BulkDump::vcp2BulkDump(void* logCookie, void* transport, uint16_t address)
    : vcp2ApplicationPeripheral(logCookie, transport, address, 0x000c,
                                vcp2_bulk_dump_000c_api_version, vcp2_version{0, 1}, 0, 0, 0) {
  initializeHttp();
  addCommand(0x20, &vcp2BulkDump::commandDeleteFile);
  addCommand(0x21, &vcp2BulkDump::commandDeleteAllFiles);
  addCommand(0x22, &vcp2BulkDump::commandHttpEnable);
  addCommand(0x23, &vcp2BulkDump::commandHttpPort);
  addCommand(0x24, &vcp2BulkDump::commandGetFrame);
  addCommand(0x25, &vcp2BulkDump::commandGetAveragedBayerFrame);
  makeBulkDumpDirectory();
}

vcp2BulkDump::~vcp2BulkDump() {
  stopHttp();
  if (!_httpPath.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(_httpPath, ignored);
  }
}

void vcp2BulkDump::stopEvents() {
  stopHttp();
}

void vcp2BulkDump::initializeHttp() {
  if (vmark_core_configuration_init("vcp2_bulk_dump_000c") != 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: couldn't open vcp2_bulk_dump_000c configuration", kInitialize);
    return;
  }
  char* implementation = nullptr;
  char* path = nullptr;
  int port = 0;
  if (vmark_core_configuration_get_string_value("bulk_dump_implementation", &implementation) != 0 ||
      vmark_core_configuration_get_string_value("bulk_dump_http_path", &path) != 0 ||
      vmark_core_configuration_get_int_value("bulk_dump_http_port", &port) != 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: couldn't get bulk_dump_http_path or bulk_dump_http_port", kInitialize);
  } else {
    if (std::strcmp(implementation, "fake") == 0) {
      _implementation = std::make_shared<fakeBulkDumpImplementation>(_logCookie);
    } else if (std::strcmp(implementation, "vantrel") == 0) {
      _implementation = std::make_shared<vantrelBulkDumpImplementation>(_logCookie);
    }
    _httpPath = path;
    _httpPort = static_cast<uint16_t>(port);
    _configured = !_httpPath.empty();
  }
  std::free(implementation);
  std::free(path);
  vmark_core_configuration_deinit();
}

bool vcp2BulkDump::removeBulkDumpDirectory() {
  if (_httpPath.empty()) {
    return false;
  }
  try {
    std::filesystem::remove_all(_httpPath);
  } catch (const std::exception&) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: couldn't delete files in %s",
             "removeBulkDumpDirectory", _httpPath.c_str());
    return false;
  }
  return true;
}

bool vcp2BulkDump::makeBulkDumpDirectory() {
  if (!removeBulkDumpDirectory()) {
    return false;
  }
  if (::mkdir(_httpPath.c_str(), 0777) != 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: couldn't mkdir %s: %d",
             "makeBulkDumpDirectory", _httpPath.c_str(), errno);
    return false;
  }
  return true;
}

void vcp2BulkDump::stopHttp() {
  if (_httpDaemon != nullptr) {
    MHD_stop_daemon(_httpDaemon);
    _httpDaemon = nullptr;
  }
}

std::optional<std::string> vcp2BulkDump::filePath(const uint8_t* field, size_t size) const {
  return BulkDumpPath(_httpPath, field, size);
}

void vcp2BulkDump::sendEmpty(vcp2_message* frame,
                             void (*build)(const vcp2_message*, vcp2_message*)) {
  vcp2_message response;
  build(frame, &response);
  messageSend(&response);
}

void vcp2BulkDump::sendClassError(vcp2_message* frame,
                                  void (*build)(const vcp2_message*, vcp2_message*, vcp2_address)) {
  vcp2_message response;
  build(frame, &response, _peripheralAddress);
  messageSend(&response);
}

void vcp2BulkDump::commandReset(vcp2_message* frame) {
  stopHttp();
  makeBulkDumpDirectory();
  vcp2ApplicationPeripheral::commandReset(frame);
}

void vcp2BulkDump::commandDeleteFile(vcp2_message* frame) {
  uint8_t filename[22] = {};
  vcp2_bulk_dump_000c_retrieve_delete_file_command(frame, filename);
  const std::optional<std::string> path = filePath(filename, sizeof filename);
  if (!path) {
    errorInvalidPayload(frame, 0);
    return;
  }
  if (!_configured) {
    sendClassError(frame, vcp2_bulk_dump_000c_initialize_delete_file_error);
    return;
  }
  struct stat status {};
  if (::lstat(path->c_str(), &status) == 0 && ::remove(path->c_str()) != 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: couldn't remove %s: %d", "commandDeleteFile",
             path->c_str(), errno);
    sendClassError(frame, vcp2_bulk_dump_000c_initialize_delete_file_error);
    return;
  }
  sendEmpty(frame, vcp2_bulk_dump_000c_initialize_delete_file_response);
}

void vcp2BulkDump::commandDeleteAllFiles(vcp2_message* frame) {
  if (!makeBulkDumpDirectory()) {
    sendClassError(frame, vcp2_bulk_dump_000c_initialize_delete_file_error);
    return;
  }
  sendEmpty(frame, vcp2_bulk_dump_000c_initialize_delete_all_files_response);
}

void vcp2BulkDump::commandHttpEnable(vcp2_message* frame) {
  uint8_t enable = 0;
  vcp2_bulk_dump_000c_retrieve_http_enable_command(frame, &enable);
  const char* name = "commandHttpEnable";
  if (enable == 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_INFO, "%s: stopping HTTP server on port %d", name,
             _httpPort);
    stopHttp();
    sendEmpty(frame, vcp2_bulk_dump_000c_initialize_http_enable_response);
    return;
  }
  if (_httpDaemon == nullptr) {
    // No server on a port that was never configured.
    if (_configured) {
      _httpDaemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD, _httpPort, nullptr, nullptr,
                                     &AnswerToConnection, this, MHD_OPTION_END);
    }
    if (_httpDaemon == nullptr) {
      vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: HTTP server start failed", name);
      sendClassError(frame, vcp2_bulk_dump_000c_initialize_http_server_start_error);
      return;
    }
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_INFO, "%s: starting HTTP server on port %d", name,
             _httpPort);
  }
  sendEmpty(frame, vcp2_bulk_dump_000c_initialize_http_enable_response);
}

void vcp2BulkDump::commandHttpPort(vcp2_message* frame) {
  vcp2_message response;
  vcp2_bulk_dump_000c_initialize_http_port_response(frame, &response, _httpPort);
  messageSend(&response);
}

void vcp2BulkDump::commandGetFrame(vcp2_message* frame) {
  uint8_t bayer = 0;
  uint8_t filename[21] = {};
  vcp2_bulk_dump_000c_retrieve_get_frame_command(frame, &bayer, filename);
  const std::optional<std::string> path = filePath(filename, sizeof filename);
  if (!path) {
    errorInvalidPayload(frame, 1);
    return;
  }
  if (!_configured || _implementation == nullptr || !_implementation->getFrame(*path, bayer != 0)) {
    sendClassError(frame, vcp2_bulk_dump_000c_initialize_write_frame_error);
    return;
  }
  sendEmpty(frame, vcp2_bulk_dump_000c_initialize_get_frame_response);
}

void vcp2BulkDump::commandGetAveragedBayerFrame(vcp2_message* frame) {
  uint8_t count = 0;
  uint8_t filename[21] = {};
  vcp2_bulk_dump_000c_retrieve_get_averaged_bayer_frame_command(frame, &count, filename);
  if (count == 0 || count > 32) {
    errorInvalidPayload(frame, 0);
    return;
  }
  const std::optional<std::string> path = filePath(filename, sizeof filename);
  if (!path) {
    errorInvalidPayload(frame, 1);
    return;
  }
  if (!_configured || _implementation == nullptr ||
      !_implementation->getAveragedBayerFrame(*path, count)) {
    sendClassError(frame, vcp2_bulk_dump_000c_initialize_write_frame_error);
    return;
  }
  sendEmpty(frame, vcp2_bulk_dump_000c_initialize_get_averaged_bayer_frame_response);
}

int vcp2BulkDump::_answerToConnection(MHD_Connection* connection, const char* url,
                                      const char* method) {
  const char* name = "_answerToConnection";
  if (std::strcmp(method, "GET") != 0) {
    return MHD_NO;
  }
  const std::string target = std::string(url);
  const std::string path = _httpPath + target;
  // Only regular files directly inside the dump directory, links not
  // followed.
  int fd = -1;
  struct stat status {};
  const bool plain = target.size() > 1 && target[0] == '/' &&
                     target.find('/', 1) == std::string::npos &&
                     target.find("..") == std::string::npos;
  if (plain) {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: url %s / or couldn't open file %s", name, url,
             path.c_str());
    if (fd >= 0) {
      ::close(fd);
    }
    MHD_Response* response = MHD_create_response_from_buffer(
        std::strlen(kErrorPage), const_cast<char*>(kErrorPage), MHD_RESPMEM_PERSISTENT);
    const MHD_Result queued =
        MHD_queue_response(connection, MHD_HTTP_INTERNAL_SERVER_ERROR, response);
    MHD_destroy_response(response);
    return queued;
  }
  vcp2_log(_logCookie, VCP2_LOG_PRIORITY_INFO, "%s: sending %d bytes of file %s", name,
           static_cast<int>(status.st_size), path.c_str());
  MHD_Response* response = MHD_create_response_from_fd(static_cast<uint64_t>(status.st_size), fd);
  if (response == nullptr) {
    ::close(fd);
    return MHD_NO;
  }
  MHD_add_response_header(response, "Content-Type", "application/octet-stream");
  const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return queued;
}
