#pragma once
// Every failure of a platform action is reported as one of these numeric
// codes; the error trap prints the code and chooses the recovery.
#include <stdexcept>
#include <string>

namespace gx5t {

enum FailureCode : int {
  kIllegalArgument = 5,
  kOutOfMemory = 7,
  kIndexOutOfRange = 9,
  kDivisionByZero = 11,
  // An input record or line that is not what its format says: a wrong
  // checksum or byte count, a digit that is not one, a line past the length
  // any such file has. Handled by the general case.
  kBadInputData = 13,
  kBadChannel = 52,
  kFileNotFound = 53,
  kChannelAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEnd = 62,  // reading on after the last line; handled by the general case
  kBadFileName = 64,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kTooManyFiles = 67,  // general case
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kFileAccessError = 75,  // any other host failure; general case
  kPathNotFound = 76,
};

// Thrown by a failing action; caught only by the error trap.
struct Failure : std::runtime_error {
  Failure(int code, const std::string& detail = {}, std::string advice = {})
      : std::runtime_error(detail.empty() ? "failure " + std::to_string(code) : detail),
        code(code),
        advice(std::move(advice)) {}
  int code;
  // What the operator can do about it, shown under the trap's message
  // ("join the dialout group"); empty for most failures.
  std::string advice;
  // A failure of the port's device (not of a file): what a script is told
  // apart from a file it cannot read.
  bool of_device = false;
};

// A failure of a device the operator can see to (a port that is missing,
// busy or not permitted): its text is shown under the trap's message.
inline Failure DeviceFailure(int code, const std::string& text) {
  Failure failure(code, text, text);
  failure.of_device = true;
  return failure;
}

// Maps an errno value to the failure code that the trap understands.
// `missing_is_file` tells a missing file (53) from a missing directory (76):
// ENOENT means either, and only the caller knows which it looked for.
int FailureCodeForErrno(int err, bool missing_is_file = true);

}  // namespace gx5t
