#pragma once

// Support of the function-binding tests: the GLib main loop on a thread of
// its own (the library's thread), the log lines the library writes, and the
// conversions between the bindings' C values and the sample values of
// WireTestSupport.h.

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WireTestSupport.h"
#include "tavik/cbus/msgbus.h"

namespace tavik::cbus::testing {

using tavik::interfaces::wiretest::Json;

// Runs the default GLib main context on its own thread, which is so the
// thread of every library call, operation and handler. Test code hands work
// to it with Run() and waits for the result.
class LoopThread {
 public:
  LoopThread() : loop_(g_main_loop_new(nullptr, FALSE)) {
    std::promise<void> started;
    auto running = started.get_future();
    thread_ = std::thread([this, &started] {
      g_idle_add(
          [](gpointer p) -> gboolean {
            static_cast<std::promise<void>*>(p)->set_value();
            return FALSE;
          },
          &started);
      g_main_loop_run(loop_);
    });
    running.wait();
  }
  ~LoopThread() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
  }
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  // Runs f on the loop's thread and returns its result.
  template <class F>
  auto Run(F f) -> decltype(f()) {
    using R = decltype(f());
    std::packaged_task<R()> task(std::move(f));
    auto result = task.get_future();
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          (*static_cast<std::packaged_task<R()>*>(p))();
          return FALSE;
        },
        &task);
    return result.get();
  }

 private:
  GMainLoop* loop_;
  std::thread thread_;
};

// The lines logged through g_log without a domain while it exists, as
// "critical: <text>" or "warning: <text>". Thread-safe.
class LogCapture {
 public:
  LogCapture() {
    id_ = g_log_set_handler(
        nullptr,
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        &LogCapture::Handle, this);
  }
  ~LogCapture() { g_log_remove_handler(nullptr, id_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  // The lines that start with `start`.
  std::vector<std::string> Matching(const std::string& start) const {
    std::vector<std::string> out;
    for (const auto& line : Lines())
      if (line.rfind(start, 0) == 0)
        out.push_back(line);
    return out;
  }

 private:
  static void Handle(const gchar*, GLogLevelFlags level, const gchar* text, gpointer self) {
    auto* capture = static_cast<LogCapture*>(self);
    std::string line = (level & G_LOG_LEVEL_CRITICAL)  ? "critical: "
                       : (level & G_LOG_LEVEL_WARNING) ? "warning: "
                                                       : "other: ";
    line += text;
    std::lock_guard<std::mutex> lock(capture->mutex_);
    capture->lines_.push_back(line);
  }

  guint id_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;  // Guarded by mutex_.
};

// Array records as JSON lists of their elements.
inline Json Bools(const msgbus_array& a) {
  Json out = Json::array();
  for (int i = 0; i < a.count; ++i)
    out.push_back(static_cast<const dbus_bool_t*>(a.elements)[i] != 0);
  return out;
}
template <class T>
Json Numbers(const msgbus_array& a) {
  Json out = Json::array();
  for (int i = 0; i < a.count; ++i)
    out.push_back(static_cast<const T*>(a.elements)[i]);
  return out;
}
inline Json Texts(const msgbus_array& a) {
  Json out = Json::array();
  for (int i = 0; i < a.count; ++i)
    out.push_back(static_cast<char* const*>(a.elements)[i]);
  return out;
}

// Array values kept alive for an array record that points into them.
struct ArrayInput {
  std::vector<dbus_bool_t> flags;
  std::vector<int32_t> ints;
  std::vector<uint32_t> uints;
  std::vector<double> doubles;
  std::vector<std::string> texts;
  std::vector<const char*> text_pointers;

  msgbus_array Record(const std::string& code, const Json& values) {
    if (code == "ab") {
      for (const auto& v : values)
        flags.push_back(v.get<bool>() ? 1 : 0);
      return {flags.data(), static_cast<int32_t>(flags.size())};
    }
    if (code == "ai") {
      ints = values.get<std::vector<int32_t>>();
      return {ints.data(), static_cast<int32_t>(ints.size())};
    }
    if (code == "au") {
      uints = values.get<std::vector<uint32_t>>();
      return {uints.data(), static_cast<int32_t>(uints.size())};
    }
    if (code == "ad") {
      doubles = values.get<std::vector<double>>();
      return {doubles.data(), static_cast<int32_t>(doubles.size())};
    }
    texts = values.get<std::vector<std::string>>();
    for (const auto& t : texts)
      text_pointers.push_back(t.c_str());
    return {text_pointers.data(), static_cast<int32_t>(text_pointers.size())};
  }
};

// Appends JSON values to an operation's array result.
inline void Fill(GArray* array, const std::string& code, const Json& values) {
  for (const auto& v : values) {
    if (code == "ab") {
      dbus_bool_t b = v.get<bool>() ? 1 : 0;
      g_array_append_val(array, b);
    } else if (code == "ai") {
      int32_t i = v.get<int32_t>();
      g_array_append_val(array, i);
    } else if (code == "au") {
      uint32_t u = v.get<uint32_t>();
      g_array_append_val(array, u);
    } else if (code == "ad") {
      double d = v.get<double>();
      g_array_append_val(array, d);
    } else {
      char* s = g_strdup(v.get<std::string>().c_str());
      g_array_append_val(array, s);
    }
  }
}

// A malloc'ed copy, as operations store their string results.
inline char* MallocCopy(const std::string& text) {
  return strdup(text.c_str());
}

}  // namespace tavik::cbus::testing
