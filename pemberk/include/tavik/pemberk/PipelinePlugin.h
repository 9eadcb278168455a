#pragma once

#include <memory>
#include <string>

#include "tavik/core/Logger.h"
#include "tavik/osa/TimeStruct.h"
#include "tavik/pemberk/IPluginConfiguration.h"
#include "tavik/pemberk/Sink.h"

namespace tavik::pemberk {

// An element of a pipeline. It holds the instance name, a logger of that
// name, and three optional handlers through which the pipeline drives it:
// connecting a downstream sink to one of its outputs, giving its input to an
// upstream plug-in, and producing buffers on the pipeline's runner thread.
// The bases (BasicSourcePlugin and the others) install them.
//
// Plug-ins are reference-counted: the factory returns one with count 1, each
// further holder calls IncRefCount, every holder releases with Destroy, never
// delete. The count is locked; nothing else is: a plug-in is built,
// connected and destroyed on the pipeline manager's thread, generates on its
// runner thread and receives on whichever thread pushes into its sink.
class PipelinePlugin {
 public:
  class IConnectToSinkHandler {
   public:
    // Attaches `sink` to the only output. Failures are exceptions.
    virtual void OnConnectToSink(Sink* sink) = 0;
    // Attaches `sink` to the output named `source_name`.
    virtual void OnConnectToSink(const std::string& source_name, Sink* sink) = 0;
    // True when `sink` was attached to an output and now is not.
    virtual bool OnDisconnectSink(const Sink* sink) = 0;
    virtual ~IConnectToSinkHandler() = default;
  };

  class IGenerateBufferHandler {
   public:
    // Produces and pushes the next buffers; false when there is no more
    // data. `delay` (zero on entry) is the time to leave between the start of
    // this call and the next.
    virtual bool OnGenerateBuffer(osa::TimeStruct& delay) = 0;
    virtual ~IGenerateBufferHandler() = default;
  };

  class IGetSinkHandler {
   public:
    // The sink upstream plug-ins connect to, or null.
    virtual Sink* OnGetSink(const std::string& name) = 0;
    virtual ~IGetSinkHandler() = default;
  };

  class PipelinePluginImpl;

  explicit PipelinePlugin(const IPluginConfiguration& config);
  explicit PipelinePlugin(const char* name);
  PipelinePlugin(const PipelinePlugin&) = delete;
  PipelinePlugin& operator=(const PipelinePlugin&) = delete;

  // Called once every pipeline of the process stands; does nothing here.
  virtual void PipelinesConstructed();
  virtual ~PipelinePlugin();

  std::string GetName() const;
  core::Logger* GetLogger() const { return logger_; }

  // Not owned; each replaces an earlier one.
  void SetConnectToSinkHandler(IConnectToSinkHandler* handler);
  void SetGenerateBufferHandler(IGenerateBufferHandler* handler);
  void SetGetSinkHandler(IGetSinkHandler* handler);

  // Without a connect handler: "Unable to connect to plugin <name>: No source
  // available".
  void ConnectToSink(Sink* sink);
  void ConnectToSink(const std::string& source_name, Sink* sink);
  // False with a warning when there is no connect handler.
  bool DisconnectSink(const Sink* sink);
  // Null with a warning when there is no get-sink handler.
  Sink* GetSink(const std::string& name);
  Sink* GetSink();
  // False with a warning when there is no generate-buffer handler.
  bool GenerateBuffer(osa::TimeStruct& delay);

  // Logs `message` at error level, then throws tavik::osa::Exception
  // "<instance name>: <message>".
  [[noreturn]] void Error(const std::string& message) const;

  void IncRefCount();
  // Releases one holder of `plugin` (null does nothing); deletes it when none
  // is left.
  static void Destroy(PipelinePlugin* plugin);

  // Expires when the plug-in is deleted, so that holders of plain pointers
  // (the plug-in factory's name map) can tell a destroyed plug-in.
  std::weak_ptr<const void> GetLifetimeToken() const;

  // Exchanges name, handlers, count and logger.
  void swap(PipelinePlugin& other) noexcept;

 private:
  PipelinePluginImpl* impl_;

 protected:
  // The logger named after the instance, for subclasses to log through.
  core::Logger* logger_;
};

}  // namespace tavik::pemberk
