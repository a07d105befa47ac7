#pragma once
// Byte transport to the target: single bytes out, single bytes in without
// ever blocking, stale input dropped.
namespace gx5t {

class Runtime;

// Waits until the transmit queue is empty, then queues the byte (the nearest
// integer of `value`).
void SendByte(Runtime& rt, double value);
// Takes one waiting byte into `reply_byte` (ReplyByte).
void TakeByte(Runtime& rt, int& reply_byte);
// Drops up to 100 waiting bytes.
void FlushInput(Runtime& rt);

// True when at least one received byte waits (one trapped serial action).
bool ByteWaiting(Runtime& rt);
// Sleeps until a byte may be waiting or `deadline` passes.
void AwaitInput(Runtime& rt, double deadline);

}  // namespace gx5t
