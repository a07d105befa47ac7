#include "platform/device_access.h"

#include <cerrno>
#include <cstdio>

namespace gx5t {

namespace {

std::string OctalMode(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777u);
  return text;
}

}  // namespace

std::string DeviceAccessAdvice(int error, const NodeOwnership& node) {
  if (error == ENOENT || error == ENODEV || error == ENXIO)
    return "plug the adapter in, or name a port that gx5t ports lists";
  if (error != EACCES && error != EPERM) return "";
  // Unknown ownership: the group Debian's udev gives serial ports.
  const std::string group = node.group.empty() ? "dialout" : node.group;
  const bool group_may_open = node.group.empty() || (node.mode & 0060u) == 0060u;
  // Joining root's group would open far more than this port.
  if (group != "root" && group_may_open)
    return "join the " + group + " group: sudo adduser $USER " + group + ", then log in again";
  return "no group of users may open it (" + node.owner + ":" + node.group + ", mode " + OctalMode(node.mode) +
         "): a udev rule can give it one, see " + kUdevRuleExample;
}

}  // namespace gx5t
