#include "program/host_seams.h"

namespace gx5t {

HostSeams::HostSeams(const HostOptions& options, const std::string& trace_path) : host_ports(clock) {
  for (const auto& [letter, dir] : options.drives) files.MapDrive(letter, dir);
  for (const auto& [number, device] : options.ports) host_ports.MapPort(number, device);
  if (!trace_path.empty()) {
    trace_file_ = std::make_unique<HostTraceFile>(trace_path);
    traced_ = std::make_unique<TracingPorts>(host_ports, clock, *trace_file_);
  }
}

}  // namespace gx5t
