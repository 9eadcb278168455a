#pragma once

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <memory>

#include "tavik/interfaces/IZoomProvider.h"

namespace tavik::core {
class Logger;
}

namespace tavik::trelund {

// The motorised zoom: values are the image control peripheral's zoom
// position (parameter 2048) in 1/256 % of the zoom range, 0 widest, 25600
// narrowest, passed through unchanged. Continuous zoom runs on a mover
// thread that steps 1280 at most every 250 ms, switches auto focus
// (parameter 1794) off while it moves and back on afterwards, and then starts
// one auto focus.
//
// Bus calls arrive one at a time; the mover calls the get and set operations
// from its own thread. The destructor stops the mover and joins it after the
// move in progress has ended. The transport handle is not owned.
class ZoomProvider : public tavik::interfaces::IZoomProvider {
 public:
  static constexpr int kZoomStepIntervalUSecs = 250000;
  static constexpr int kZoomStep = 1280;
  static constexpr unsigned kMaxZoom = 25600;

  // Throws what boost::thread throws when the mover cannot start.
  explicit ZoomProvider(void* transport);
  ~ZoomProvider() override;

  void SetMagnificationThousandthsX(unsigned int value, int priority) override;
  // 0 after a failed read.
  unsigned int GetMagnificationThousandthsX() const override;
  unsigned int GetMaxMagnificationThousandthsX() const override;
  // -1 zoom out, 0 stop, 1 zoom in; anything else throws tavik::osa::Exception
  // "Bad value for zoomDirection" and changes nothing.
  void ZoomRelative(int direction, int priority) override;

  class ContinuousMover {
   public:
    ContinuousMover(ZoomProvider* owner, void* transport);
    virtual ~ContinuousMover();
    // The mover thread's body; returns once a stop was requested.
    void run();

   private:
    friend class ZoomProvider;
    bool ReadAutoFocus();
    void WriteAutoFocus(bool on);

    ZoomProvider* owner_;
    boost::mutex mutex_;
    bool stop_ = false;  // Guarded by mutex_.
    int step_ = 0;       // Guarded by mutex_.
    // Counts commands and stop requests, so that one given while the mover
    // steps or settles is seen before it waits again. Guarded by mutex_.
    std::uint64_t commands_ = 0;
    boost::condition_variable signal_;
    void* transport_;
  };

 private:
  tavik::core::Logger* logger_;
  void* transport_;
  std::unique_ptr<ContinuousMover> mover_;
  boost::thread thread_;
};

}  // namespace tavik::trelund
