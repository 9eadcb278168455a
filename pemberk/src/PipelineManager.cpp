#include "tavik/pemberk/PipelineManager.h"

#include <atomic>
#include <exception>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/osa/Thread.h"
#include "tavik/osa/TimeStruct.h"
#include "tavik/pemberk/IPipelineReporter.h"
#include "tavik/pemberk/PipelineLoader.h"
#include "tavik/pemberk/PluginContainer.h"
#include "tavik/pemberk/PluginManager.h"

namespace tavik::pemberk {

class PipelineManager::PipelineManagerImpl : public IPipelineReporter {
 public:
  // Runs one pipeline: calls its head's GenerateBuffer in cycles of the
  // length the head asks for, until the head has no more data, a stop is
  // requested or something throws.
  class PipelineRunner : public osa::Runnable {
   public:
    PipelineRunner(const std::string& pipeline, IPipelineReporter* pipeline_reporter)
        : logger(core::Logger::GetLogger(pipeline)), name(pipeline), reporter(pipeline_reporter) {}

    void Run() override {
      logger->Information("Pipeline starting");
      running = true;
      try {
        if (Loop()) {
          running = false;
          logger->Information("Pipeline exiting normally");
        }
      } catch (const std::exception& e) {
        OnException(e.what());
      } catch (...) {
        OnException("Unknown exception");
      }
    }

    void Stop() override { stop_requested = true; }

    void OnException(const char* text) {
      running = false;
      logger->Error("Pipeline exiting due to exception: %s", text);
      reporter->ReportFailure(name, text);
    }

    core::Logger* logger;
    std::string name;
    IPipelineReporter* reporter;
    PluginContainer plugins;
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> running{false};

   private:
    // True when the loop ended without an exception.
    bool Loop() {
      while (!stop_requested) {
        osa::TimeStruct interval(0, 0);
        const osa::TimeStruct cycle_start(true);
        if (!plugins.GenerateBuffer(interval)) {
          logger->Information("Pipeline out of data");
          return true;
        }
        if (interval == osa::TimeStruct()) {
          continue;
        }
        const osa::TimeStruct now(true);
        // A wall clock set back makes the cycle look not yet begun.
        const osa::TimeStruct elapsed = now >= cycle_start ? now - cycle_start : osa::TimeStruct();
        if (elapsed >= interval) {
          continue;
        }
        if (stop_requested) {
          return true;
        }
        const osa::TimeStruct rest = interval - elapsed;
        const std::uint64_t sleep_us = rest.CombinedMicroseconds();
        osa::Thread::CurrentThread::MicroSleep(
            static_cast<unsigned>(std::min<std::uint64_t>(sleep_us, 0xFFFFFFFFu)));
      }
      return true;
    }
  };

  // One pipeline: its runner and, once started, its thread.
  struct PipelineHead {
    PipelineHead(const std::string& name, IPipelineReporter* reporter) : runner(name, reporter) {}
    ~PipelineHead() {
      runner.Stop();
      // A started thread has been joined by WaitForFinish before this runs.
      thread.reset();
    }

    PipelineRunner runner;
    unsigned stack_size = 2048;
    signed char priority = 0;
    std::unique_ptr<osa::Thread> thread;
  };

  PipelineManagerImpl(IPluginFactory* plugin_factory, bool owns)
      : factory(plugin_factory), owns_factory(owns) {}

  ~PipelineManagerImpl() override {
    try {
      Stop();
    } catch (const std::exception& e) {
      logger->Error("~PipelineManagerImpl: discarding exception from Stop(): %s", e.what());
    } catch (...) {
      logger->Error("~PipelineManagerImpl: discarding exception from Stop(): %s", "unknown error");
    }
    FreePipelines();
    if (owns_factory) {
      delete factory;
    }
  }

  void ConfigureFromIniFile(const core::IniFile& ini) {
    if (!ini.HasValue("pemberk", "t.pipelines")) {
      throw osa::Exception("Missing t.pipelines setting in pemberk group");
    }
    const std::vector<std::string> names =
        core::StringUtil::Split(ini.GetValue("pemberk", "t.pipelines"), ',');
    logger->Debug("Loading %u pipelines", static_cast<unsigned>(names.size()));
    PipelineLoader loader(factory);
    for (const std::string& name : names) {
      auto head = std::make_unique<PipelineHead>(name, this);
      loader.LoadPipeline(head->runner.plugins, ini, name);
      std::string value;
      if (ini.TryGetValue(value, name, "thread.stack.bytes") &&
          !core::StringUtil::TryParse(value, head->stack_size)) {
        throw osa::Exception("Invalid value of \"" + value +
                             "\" for setting thread.stack.bytes in pipeline " + name);
      }
      if (ini.TryGetValue(value, name, "thread.priority") &&
          !core::StringUtil::TryParse(value, head->priority)) {
        throw osa::Exception("Invalid value of \"" + value +
                             "\" for setting thread.priority in pipeline " + name);
      }
      pipelines.push_back(std::move(head));
    }
  }

  void PipelinesConstructed() {
    for (auto& head : pipelines) {
      head->runner.plugins.PipelinesConstructed();
    }
  }

  // The threads are made here rather than at loading, so that a pipeline
  // never started has no thread for anyone to wait on.
  void Start() {
    osa::MutexAutoLock guard(&lock);
    for (auto& head : pipelines) {
      if (head->thread) {
        throw osa::Exception("Invalid Thread Context");
      }
      head->runner.running = true;
      head->thread = std::make_unique<osa::Thread>(head->runner.name.c_str(), &head->runner,
                                                   head->stack_size, head->priority);
      head->thread->Run();
    }
  }

  bool IsRunning() const {
    for (const auto& head : pipelines) {
      if (head->runner.running) {
        return true;
      }
    }
    return false;
  }

  void StopUnlocked() {
    for (auto& head : pipelines) {
      head->runner.Stop();
    }
  }

  void WaitForFinish() {
    for (auto& head : pipelines) {
      if (head->thread) {
        head->thread->Join();
      }
    }
    std::string first;
    {
      osa::MutexAutoLock guard(&lock);
      if (failures.empty()) {
        return;
      }
      first = failures.front();
    }
    throw osa::Exception(first);
  }

  void Stop() {
    StopUnlocked();
    WaitForFinish();
  }

  void FreePipelines() {
    try {
      pipelines.clear();
    } catch (...) {
      // Nothing more can be done about a plug-in that fails to go.
    }
  }

  void ReportFailure(const std::string& name, const std::string& message) override {
    osa::MutexAutoLock guard(&lock);
    const std::string text = name + " shut down with fatal error: " + message;
    logger->Error("Initiating shutdown: %s", text.c_str());
    failures.push_back(text);
    StopUnlocked();
  }

  core::Logger* logger = core::Logger::GetLogger("PipelineManager");
  IPluginFactory* factory;
  bool owns_factory;
  std::list<std::unique_ptr<PipelineHead>> pipelines;
  // Guarded by lock.
  std::list<std::string> failures;
  osa::Mutex lock;
};

PipelineManager::PipelineManager() : impl_(std::make_unique<PipelineManagerImpl>(nullptr, true)) {
  impl_->factory = new PluginManager(impl_.get(), false);
}

PipelineManager::PipelineManager(IPluginFactory* factory, bool owns_factory)
    : impl_(std::make_unique<PipelineManagerImpl>(factory, owns_factory)) {}

PipelineManager::~PipelineManager() = default;

void PipelineManager::LoadFromIniFile(const core::IniFile& ini) {
  impl_->ConfigureFromIniFile(ini);
}
void PipelineManager::PipelinesConstructed() {
  impl_->PipelinesConstructed();
}
void PipelineManager::Start() {
  impl_->Start();
}
bool PipelineManager::IsRunning() const {
  return impl_->IsRunning();
}
void PipelineManager::SignalShutdown() {
  impl_->StopUnlocked();
}
void PipelineManager::WaitForFinish() {
  impl_->WaitForFinish();
}
void PipelineManager::Stop() {
  impl_->Stop();
}

}  // namespace tavik::pemberk
