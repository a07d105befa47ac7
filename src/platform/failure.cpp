#include "platform/failure.h"

#include <cerrno>

namespace gx5t {

int FailureCodeForErrno(int err, bool missing_is_file) {
  switch (err) {
    case ENOENT: return missing_is_file ? kFileNotFound : kPathNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionDenied;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    case ENAMETOOLONG:
    case EINVAL:
    case EISDIR: return kBadFileName;
    case ENOMEM: return kOutOfMemory;
    case EIO: return kDiskMediaError;
    case ENXIO:
    case ENODEV:
    case EBUSY: return kDeviceUnavailable;
    case EMFILE:
    case ENFILE: return kChannelAlreadyOpen;
    default: return kDiskNotReady;
  }
}

}  // namespace gx5t
