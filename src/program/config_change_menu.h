#pragma once
// The configuration change menu (F7): COM port and speed, the application
// and individual data file names, the flash writing last address with the
// individual data start page, and (with the flash ID option) the flash ID.
// Every edit goes into the configuration table at once; the caller saves.
#include <cstdint>
#include <string>
#include <string_view>

namespace gx5t {

class App;

// The flash ID is stored with each character XORed with this mask. 80h
// keeps every printable ASCII ID clear of what the configuration reader
// would change or cannot carry: no scrambled character is a line end, a
// NUL, a space (trimmed at the end of a line) or a letter a to z (which the
// reader turns to capitals). Only code-page characters E1h to FAh become
// a to z, and those come back as the capitals' code-page neighbours.
inline constexpr std::uint8_t kIdScrambleMask = 0x80;
inline constexpr std::size_t kIdLength = 16;

// The same XOR both ways.
std::string ScrambleId(std::string_view text);

// Runs until R. The caller runs it as one trapped action (a failure fails
// the whole menu), then saves the configuration and calls SetComBase.
void ConfigChangeMenu(App& app);

}  // namespace gx5t
