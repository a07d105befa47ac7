#include "runtime/runtime.h"

namespace gx5t {

void Runtime::CloseChannels() {
  file2.Abandon();
  try {
    serial.Close();
  } catch (const Failure&) {
    // The failure that led here has been reported; a device that fails its
    // close as well leaves nothing more to say.
  }
}

}  // namespace gx5t
