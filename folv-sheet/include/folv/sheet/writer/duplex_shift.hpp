// The offset of every back side, in points: a printer's duplex calibration.
#pragma once

namespace folv::sheet {

struct DuplexShift {
  double x = 0;
  double y = 0;
};

}  // namespace folv::sheet
