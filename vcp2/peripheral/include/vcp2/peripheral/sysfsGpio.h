#pragma once

// One GPIO line through the sysfs GPIO interface ("/sys/class/gpio/"):
// export, direction, value, and edge interrupts delivered to a callback.
//
// A line built with an interrupt is input only; its callback runs on the
// line's watch thread, which the destructor stops before anything else goes.
// On a simulated tree (see tavik/platform/DeviceLayer.h) the "value" node of
// an interrupt line is a FIFO that carries one byte per edge: the line then
// waits for input rather than priority data, keeps the FIFO open for writing
// too so that it never sees a hang-up, and reads one byte per edge without
// seeking. Failures are logged at priority 3; none throws.

#include <string>

#include "vcp2/peripheral/fdWatch.h"
#include "vcp2/peripheral/sysfsDir.h"

class sysfsGpio {
 public:
  enum sysfsGpioInterruptEdge {
    sysfsGpioInterruptEdgeRising = 0,
    sysfsGpioInterruptEdgeFalling = 1,
    sysfsGpioInterruptEdgeBoth = 2,
  };

  // A plain line: exported, then an output at value or an input.
  sysfsGpio(void* logCookie, unsigned gpio, bool output, bool value);
  // An input line whose edges call callback(gpio, level, context).
  sysfsGpio(void* logCookie, unsigned gpio, sysfsGpioInterruptEdge edge,
            void (*callback)(unsigned, bool, void*), void* context);
  // Unexports the line, stops the watch and closes the value file.
  ~sysfsGpio();
  sysfsGpio(const sysfsGpio&) = delete;
  sysfsGpio& operator=(const sysfsGpio&) = delete;

  void setup();
  bool getValue();
  // Ignored on an interrupt line; an input becomes an output first.
  void setValue(bool value);
  bool getDirectionInput() const { return _directionInput; }
  void setDirectionInput();

  static void watchCallback(void* context);
  void watchCallback();

  static const std::string _sysfsPath;
  static const std::string _sysfsDirection;
  static const std::string _sysfsEdge;
  static const std::string _sysfsEdgeRising;
  static const std::string _sysfsEdgeFalling;
  static const std::string _sysfsEdgeBoth;
  static const std::string _sysfsExport;
  static const std::string _sysfsUnexport;
  static const std::string _sysfsValue;
  static const std::string _sysfsEdges[3];

 private:
  void* _logCookie;
  unsigned _gpio;
  sysfsGpioInterruptEdge _edge;
  bool _interrupt;
  bool _directionInput;
  int _valueFd;
  vmark::lib::fdWatch* _watch;
  vmark::lib::sysfsDir _base;
  vmark::lib::sysfsDir _line;
  void (*_callback)(unsigned, bool, void*);
  void* _context;
  // The write end that keeps a simulated line's FIFO from hanging up; -1 on a
  // real line.
  int _fifoKeeper;
};
