// A FOSSIL driver that serves no port: function 04h never answers 1954h.
#pragma once

#include "platform/fossil_driver.h"

namespace cirra {

class NoFossilDriver : public FossilDriver {
 public:
  Registers Int14(const Registers& in) override {
    Registers out = in;
    out.ax = 0;
    return out;
  }
};

}  // namespace cirra
