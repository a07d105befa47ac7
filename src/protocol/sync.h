#pragma once
// Synchronisation with the target at the start of every write: power on,
// open the channel, then 00h until 00h comes back and 5Ah until 5Ah comes
// back, 3 seconds each.
#include <cstdint>
#include <string_view>

namespace gx5t {

class Runtime;
struct WriteSettings;
struct WriteState;

constexpr double kSyncTimeout = 3.0;  // seconds, each step
// The two steps: each byte is sent until it comes back.
constexpr std::uint8_t kSyncFirst = 0x00;
constexpr std::uint8_t kSyncSecond = 0x5A;

// NgCode 0 when both steps succeeded, 1 when either failed. Leaves +5V on
// and the channel open either way; the caller switches both off.
void Synchronise(Runtime& rt, WriteState& write, const WriteSettings& settings);
// Sends `sync_byte` back to back until it comes back: prints
// `success_message` and leaves NgCode as it was, or after 3 s prints the
// failure line, sounds two bells and sets NgCode 1.
void SyncStep(Runtime& rt, WriteState& write, std::uint8_t sync_byte, std::string_view success_message);

}  // namespace gx5t
