#include "platform/failure.h"

#include <cerrno>

namespace gx5t {

int FailureCodeForErrno(int err, bool missing_is_file) {
  switch (err) {
    case ENOENT: return missing_is_file ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
    case ELOOP: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case ENAMETOOLONG:
    case EINVAL:
    case EISDIR:
    case EILSEQ: return kBadFileName;
    case ENOMEM: return kOutOfMemory;
    case EIO: return kDiskMediaError;
    case ENXIO:
    case ENODEV:
    case EBUSY: return kDeviceUnavailable;
    case EBADF: return kBadChannel;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    // A medium that is absent or a network file system that does not answer.
    case ENOMEDIUM:
    case ESTALE:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENOTCONN: return kDiskNotReady;
    default: return kFileAccessError;
  }
}

}  // namespace gx5t
