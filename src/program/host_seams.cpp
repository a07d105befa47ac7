#include "program/host_seams.h"

#include <string>
#include <vector>

#include "platform/failure.h"

namespace gx5t {

HostSeams::HostSeams(const HostOptions& options, const std::string& trace_path) : host_ports(clock) {
  for (const auto& [letter, dir] : options.drives) files.MapDrive(letter, dir);
  for (const auto& [number, device] : options.ports) host_ports.MapPort(number, device);
  if (!trace_path.empty()) {
    // The configuration named is the one input known yet; the trace's own
    // rule (a new file or an earlier trace) keeps it off the images too.
    std::vector<std::string> inputs;
    try {
      if (!options.tail.empty() && files.Exists(options.tail)) inputs.push_back(files.HostPath(options.tail));
    } catch (const Failure&) {
      // not a name that leads to a file
    }
    trace_file_ = std::make_unique<HostTraceFile>(trace_path, inputs);
    traced_ = std::make_unique<TracingPorts>(host_ports, clock, *trace_file_);
  }
}

}  // namespace gx5t
