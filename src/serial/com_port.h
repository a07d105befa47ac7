#pragma once
// The COM port that talks to the target board: the operator's choice of
// COM1 to COM4, the UART base address that follows from it, and the two
// ways of opening the serial channel (channel 1):
//  - the standard opening (machine type "N"): COM1 at BaudPrefix hundreds
//    of bit/s, through the channel alone;
//  - the direct opening (any other machine type): the channel is opened,
//    closed and opened again on the chosen port with the lines pulsed in
//    2.5 ms steps, then the divisor latch is forced to BaudDivisor, so the
//    link runs at 115200 / BaudDivisor bit/s.
#include <cstdint>
#include <string>

namespace gx5t {

class Runtime;
class ConfigTable;
struct SerialLink;

// COM1 3F8h, COM2 2F8h, COM3 3220h, COM4 3228h; 0 for any other port text.
std::uint16_t ComBaseOfPort(const std::string& port);

// Asks for the port (any key but 1 to 4 means COM1), sets SelectedPort and,
// on machine type "I", ComBase; stores "COM_PORT" and "BO$" in `config`.
// Does not save.
void ChooseComPort(Runtime& rt, SerialLink& link, ConfigTable& config, const std::string& machine_type);
// On machine type "I", ComBase follows SelectedPort (a port outside 1 to 4
// leaves it as it is); on any other type nothing changes.
void SetComBase(SerialLink& link, const std::string& machine_type);
// Opens channel 1 (it must be closed) the way `machine_type` opens it and
// empties the receive queue.
void OpenComPort(Runtime& rt, SerialLink& link, const std::string& machine_type);
// The open string of the standard opening (machine type "N"): COM1 at
// `baud_prefix` hundreds of bit/s.
std::string StandardOpenString(const std::string& baud_prefix);
// Closes channel 1 (nothing when it is closed); one trapped action.
void CloseComPort(Runtime& rt);
// Forces BaudDivisor, rounded half to even, as 8 bits into DLL.
void WriteBaudDivisor(Runtime& rt, const SerialLink& link);

}  // namespace gx5t
