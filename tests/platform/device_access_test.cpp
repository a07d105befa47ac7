#include "platform/device_access.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace gx5t {
namespace {

TEST(DeviceAccessAdvice, FitsHowTheNodeStands) {
  const std::string udev = "a udev rule can give it one, see /usr/share/doc/gx5t/examples/60-gx5t-bench.rules";
  struct Case {
    int error;
    NodeOwnership node;
    std::string advice;
  };
  for (const Case& c : std::vector<Case>{
           // the group may read and write: joining it is the way
           {EACCES, {"root", "dialout", 0660}, "join the dialout group: sudo adduser $USER dialout, then log in again"},
           {EPERM, {"root", "uucp", 0660}, "join the uucp group: sudo adduser $USER uucp, then log in again"},
           // no group may, or only root's: joining a group opens nothing
           {EACCES, {"root", "root", 0600}, "no group of users may open it (root:root, mode 0600): " + udev},
           {EACCES, {"root", "dialout", 0600}, "no group of users may open it (root:dialout, mode 0600): " + udev},
           {EACCES, {"root", "dialout", 0640}, "no group of users may open it (root:dialout, mode 0640): " + udev},
           {EACCES, {"root", "root", 0660}, "no group of users may open it (root:root, mode 0660): " + udev},
           // the node could not be looked at: the group Debian gives serial ports
           {EACCES, {}, "join the dialout group: sudo adduser $USER dialout, then log in again"},
           {ENOENT, {}, "plug the adapter in, or name a port that gx5t ports lists"},
           {ENXIO, {"root", "dialout", 0660}, "plug the adapter in, or name a port that gx5t ports lists"},
           {EIO, {"root", "dialout", 0660}, ""},
       }) {
    EXPECT_EQ(DeviceAccessAdvice(c.error, c.node), c.advice) << c.node.owner << ":" << c.node.group << " " << c.node.mode;
  }
}

}  // namespace
}  // namespace gx5t
