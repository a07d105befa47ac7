#pragma once
// What the operator can do about a serial device node that this user
// cannot open: one text, chosen by how the node stands (its owner, group
// and mode), for every place that reports it (a write's failure, the port
// listing). Plain values, so that every case is tested without the node.
#include <string>

namespace gx5t {

// Who may open a device node, as stat(2) shows it.
struct NodeOwnership {
  std::string owner;  // "root"; "" when unknown
  std::string group;  // "dialout"; "" when unknown
  unsigned mode = 0;  // the permission bits: 0660
};

// Where the package keeps the example udev rule that gives a node a group.
inline constexpr const char* kUdevRuleExample = "/usr/share/doc/gx5t/examples/60-gx5t-bench.rules";

// The advice for a node whose open (or access check) failed with `error`:
// join the node's group when its group may read and write it; a udev rule
// when no group of users may; plug the adapter in when there is no node.
// "" for the other errors, which their own text says enough about.
std::string DeviceAccessAdvice(int error, const NodeOwnership& node);

}  // namespace gx5t
