#pragma once
#include <string>
// Choice and opening of the COM port that talks to the target board.

namespace gx5t {

class App;

// The operator picks COM1 to COM4 (any other key: COM1).
void ChooseComPort(App& app);
// ComBase from SelectedPort, for machine type "I" only.
void SetComBase(App& app, const std::string& machine_type);
// Opens channel 1: on machine type "N" COM1 at BaudPrefix hundreds of bit/s;
// otherwise the direct opening, which puts the target's lines through its
// start pattern and runs the link at 115200 / BaudDivisor.
void OpenComPort(App& app);
// Forces BaudDivisor into the UART's divisor latch.
void WriteBaudDivisor(App& app);

}  // namespace gx5t
