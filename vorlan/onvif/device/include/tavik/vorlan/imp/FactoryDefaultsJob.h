#pragma once

#include <string>

#include "tavik/osa/Process.h"
#include "tavik/vorlan/imp/IJob.h"

namespace tavik::vorlan::imp {

// The factory default program, found on PATH. Its success ends the web
// service: the device comes back with its shipped settings. A program that
// fails makes the process runner throw.
class FactoryDefaultsJob : public IJob {
 public:
  bool Execute() override {
    osa::Process("fctrydflt").Run();
    return true;
  }
  std::string ToString() override { return "fctrydflt"; }
};

}  // namespace tavik::vorlan::imp
