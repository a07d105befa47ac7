#pragma once
// SHA-256 of a byte string, as 64 lower-case hexadecimal digits: what the
// production log records of each image file.
#include <string>
#include <string_view>

namespace gx5t {

std::string Sha256Hex(std::string_view data);

}  // namespace gx5t
