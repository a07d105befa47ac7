#pragma once
// The host side of both faces of the program (the menu program and gx5t
// write): the monotonic clock, the host files with the --drive mappings,
// the host serial ports with the --port mappings, and, when a trace file
// is named (--trace), those ports seen through the trace.
#include <memory>
#include <string>

#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_output.h"
#include "platform/host_serial_ports.h"
#include "platform/serial_trace.h"
#include "program/host_options.h"

namespace gx5t {

class HostSeams {
 public:
  // Throws Failure for a mapping or a trace file that cannot be taken.
  HostSeams(const HostOptions& options, const std::string& trace_path);
  HostSeams(const HostSeams&) = delete;
  HostSeams& operator=(const HostSeams&) = delete;

  // Flushes the trace; "" when there is none or it is whole, otherwise
  // what went wrong with it, for the program to say at its end.
  std::string FinishTrace() { return trace_file_ ? trace_file_->Finish() : ""; }

  // The ports the program uses: traced when a trace file was named.
  SerialPorts& ports() { return traced_ ? static_cast<SerialPorts&>(*traced_) : host_ports; }

  HostClock clock;
  HostFileSystem files;
  HostSerialPorts host_ports;

 private:
  std::unique_ptr<HostTraceFile> trace_file_;
  std::unique_ptr<TracingPorts> traced_;
};

}  // namespace gx5t
