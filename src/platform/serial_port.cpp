/*
 * Holds the rules the ports share for losing a device, opening it afresh as the same object and
 * dropping its lines.
 */
#include "platform/serial_port.h"

namespace gx5t {

SerialPort& ReopenIfLost(SerialPort& port) {
  if (port.gone()) port.Reopen();
  return port;
}

void DevicePort::Reopen() {
  Release();
  gone_ = false;
  try {
    Open();
  } catch (...) {
    // Covers an opening that throws without Lose(), so that the next use tries again.
    gone_ = true;
    throw;
  }
}

void DevicePort::Lose(Failure failure) {
  gone_ = true;
  throw failure;
}

bool OpenUnlessAbsent(SerialPorts& ports, int number) {
  try {
    ports.Port(number);
  } catch (const DeviceAbsent&) {
    return false;
  }
  return true;
}

void DropLinesQuietly(SerialPort& port) {
  if (!port.HasModemLines()) return;
  try {
    port.SetModemLines(false, false);
  } catch (const Failure&) {
  }
}

}  // namespace gx5t
