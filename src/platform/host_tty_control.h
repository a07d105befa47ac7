#pragma once
// The Linux tty calls behind the host serial port, each returning 0 or the
// errno value. Kept apart because the termios2 structure (any speed, by
// BOTHER) comes from <asm/termbits.h>, which cannot share a translation
// unit with <termios.h>. Every call here is a plain ioctl, so all of them
// may be made from a signal handler.
namespace gx5t::tty {

// Raw bytes, 8 data bits, no parity, 2 stop bits, receiver on, modem inputs
// ignored (CLOCAL), no hardware or software flow control, no translation
// either way. A read waits for one byte (the descriptor is non-blocking, so
// "nothing there" is EAGAIN and a read of 0 means the device hung up). The
// lines drop when the last descriptor closes (HUPCL), also when the
// process dies by a signal no handler can catch.
int MakeRaw8N2(int fd);
// Any speed in bit/s (BOTHER), input and output alike.
int SetSpeed(int fd, unsigned bits_per_second);
// The output speed the driver took; it may differ from the one asked for.
int GetSpeed(int fd, unsigned* bits_per_second);

// TIOCMGET: fails with ENOTTY or EINVAL on a device without modem lines.
int ProbeModemLines(int fd);
// DTR and RTS in one TIOCMSET, so that both change together; the other
// modem bits stay as they are.
int SetModemLines(int fd, bool dtr, bool rts);
// TIOCMBIC of DTR and RTS.
int DropModemLines(int fd);
// How many modem-line ioctls (TIOCMGET, TIOCMSET, TIOCMBIC) this process
// has made, on any device: lets a test see that a port held by another
// program is left alone, which a pseudo-terminal cannot show otherwise.
unsigned long ModemLineCalls();

// Bytes written but not yet handed to the UART (TIOCOUTQ).
int OutputQueued(int fd, int* count);
// Waits until the last byte has left the transmitter (tcdrain).
int WaitUntilSent(int fd);
int DiscardInput(int fd);
// Keeps other programs from opening the device while it is held (TIOCEXCL).
int MakeExclusive(int fd);

// The driver's low-latency mode (ASYNC_LOW_LATENCY through TIOCSSERIAL).
// `previous_flags` receives the flags to put back; `changed` whether
// anything was changed. Drivers without TIOCGSERIAL fail with ENOTTY.
int SetLowLatency(int fd, int* previous_flags, bool* changed);
int RestoreSerialFlags(int fd, int flags);

}  // namespace gx5t::tty
