#pragma once
// Byte transport to the target: single bytes out, single bytes in without
// ever blocking, stale input dropped.
namespace gx5t {

class App;

// Waits until the transmit queue is empty, then queues the byte (the nearest
// integer of `value`).
void SendByte(App& app, double value);
// Takes one waiting byte into ReplyByte.
void TakeByte(App& app);
// Drops up to 100 waiting bytes.
void FlushInput(App& app);

// True when at least one received byte waits (one trapped serial action).
bool ByteWaiting(App& app);
// Sleeps until a byte may be waiting or `deadline` passes.
void AwaitInput(App& app, double deadline);

}  // namespace gx5t
