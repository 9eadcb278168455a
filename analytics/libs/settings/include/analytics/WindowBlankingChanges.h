#pragma once

#include <memory>

#include "analytics/WindowBlankingRegions.h"

namespace analytics {

// The engines' control request that carries a WindowBlankingRegions record.
constexpr int kWindowBlankingRequest = 4;

// An engine core's control entry: (context, request, data, size); the result
// is ignored.
typedef int (*WindowBlankingChangesCallback)(void* context, int request, void* data, int size);

struct WindowBlankingChangesHandler {
  WindowBlankingChangesCallback callback;
  void* context;
};

class WindowBlankingChangesImpl;

// The process-wide watcher of the window blanking settings
// ("Imaging/WindowBlanking" and its "Region#<n>" groups). It keeps the regions
// in use as a WindowBlankingRegions record and delivers it to every
// subscriber with kWindowBlankingRequest and the record's size.
//
// Thread-safe. One lock serialises subscription changes, start, stop and
// every delivery; deliveries run with it held, on the thread that caused them
// (the subscriber's, the caller of SetConfiguration, or the settings client's
// notification thread), so a callback must not call back into the watcher.
// Unsubscribe therefore returns only when no delivery to that subscriber is
// running, and the subscriber may then free its context.
class WindowBlankingChanges {
 public:
  // The watcher, created on first use (from any thread).
  static WindowBlankingChanges& Instance();

  WindowBlankingChanges(const WindowBlankingChanges&) = delete;
  WindowBlankingChanges& operator=(const WindowBlankingChanges&) = delete;
  ~WindowBlankingChanges();

  // Adds a subscriber; it receives the current record at once when the record
  // holds at least one region.
  void Subscribe(WindowBlankingChangesCallback callback, void* context) const;
  // Removes the first subscriber with that callback and context.
  void Unsubscribe(WindowBlankingChangesCallback callback, void* context) const;
  // Reads the settings and follows their changes; no effect when watching.
  // Settings client failures propagate.
  void Start() const;
  // Stops following the changes; the record and the subscribers stay.
  void Stop() const;
  // Delivers `regions` to every subscriber when it holds at least one region;
  // the watcher's own record stays (a player of recorded video injects the
  // regions it recorded).
  void SetConfiguration(const WindowBlankingRegions& regions) const;

  // YUV of an RGB colour (alpha ignored), as delivered in the record.
  static WindowBlankingColor ToYuv(const rgba_t& rgba);

 private:
  WindowBlankingChanges();

  static std::unique_ptr<WindowBlankingChanges> m_sInstance;
};

}  // namespace analytics
