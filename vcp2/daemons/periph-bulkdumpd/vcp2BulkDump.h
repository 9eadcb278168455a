#pragma once

// The bulk_dump class (0x000c): frames grabbed into files of a dump
// directory by the frame-grab script ("vantrel") or written as fixed texts
// ("fake"), served over HTTP by a server that a command starts and stops, and
// deleted by name or all at once.
//
// Commands run on the transport's receive thread; the HTTP server answers on
// its own thread and reads only the dump directory's path, fixed after
// construction.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vcp2/daemons/DeviceDaemon.h"
#include "vcp2/peripheral/vcp2ApplicationPeripheral.h"

struct MHD_Daemon;
struct MHD_Connection;

class vcp2BulkDumpImplementation {
 public:
  explicit vcp2BulkDumpImplementation(void* logCookie) : _logCookie(logCookie) {}
  virtual ~vcp2BulkDumpImplementation() = default;
  // Writes a frame to path; false when no file was written.
  virtual bool getFrame(const std::string& path, bool bayer) = 0;
  virtual bool getAveragedBayerFrame(const std::string& path, uint8_t averageCount) = 0;

 protected:
  void* _logCookie;
};

// The board's frame-grab script, which leaves its frame in /tmp/data.pgm.
class vantrelBulkDumpImplementation : public vcp2BulkDumpImplementation {
 public:
  static constexpr const char* kScript = "/opt/fpga/get_frame.sh";
  static constexpr const char* kScriptOutput = "/tmp/data.pgm";

  using vcp2BulkDumpImplementation::vcp2BulkDumpImplementation;
  bool getFrame(const std::string& path, bool bayer) override;
  bool getAveragedBayerFrame(const std::string& path, uint8_t averageCount) override;
  // Runs the script with the arguments (no shell) and renames its output to
  // path.
  bool runGetFrameScript(const std::string& path, const std::vector<std::string>& arguments);
};

class fakeBulkDumpImplementation : public vcp2BulkDumpImplementation {
 public:
  using vcp2BulkDumpImplementation::vcp2BulkDumpImplementation;
  bool getFrame(const std::string& path, bool bayer) override;
  bool getAveragedBayerFrame(const std::string& path, uint8_t averageCount) override;
};

class vcp2BulkDump : public vcp2ApplicationPeripheral {
 public:
  static constexpr const char* kErrorPage =
      "<html><body>An internal server error has occurred</body></html>";

  vcp2BulkDump(void* logCookie, void* transport, uint16_t address);
  ~vcp2BulkDump() override;

  void commandReset(vcp2_message* frame) override;
  virtual void commandDeleteFile(vcp2_message* frame);
  virtual void commandHttpEnable(vcp2_message* frame);
  virtual void commandDeleteAllFiles(vcp2_message* frame);
  virtual void commandHttpPort(vcp2_message* frame);
  virtual void commandGetFrame(vcp2_message* frame);
  virtual void commandGetAveragedBayerFrame(vcp2_message* frame);
  // The program is ending: the HTTP server stops before the logging goes.
  void stopEvents();

  // The path for a filename field of `size` bytes, or nothing when the field
  // holds no NUL, starts with one, or names "/", "." or "..".
  std::optional<std::string> filePath(const uint8_t* field, size_t size) const;
  // The access handler of the HTTP server.
  int _answerToConnection(MHD_Connection* connection, const char* url, const char* method);

 private:
  void initializeHttp();
  bool makeBulkDumpDirectory();
  bool removeBulkDumpDirectory();
  void stopHttp();
  void sendEmpty(vcp2_message* frame, void (*build)(const vcp2_message*, vcp2_message*));
  void sendClassError(vcp2_message* frame,
                      void (*build)(const vcp2_message*, vcp2_message*, vcp2_address));

  MHD_Daemon* _httpDaemon = nullptr;
  uint16_t _httpPort = 0;
  std::string _httpPath;
  std::shared_ptr<vcp2BulkDumpImplementation> _implementation;
  bool _configured = false;
};

class vcp2BulkDumpMain : public vcp2::daemons::DeviceMain<vcp2BulkDump> {
 public:
  explicit vcp2BulkDumpMain(uint16_t address)
      : DeviceMain(address, "virtual bool vcp2BulkDumpMain::init(void*, void*)") {}
};
