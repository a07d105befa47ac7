#pragma once
// The target's two control lines, switched through the modem control
// register at ComBase + 4: DTR is the +5V supply control, RTS the MD (mode)
// input.
#include <string>

namespace gx5t {

class Runtime;
struct SerialLink;

// 1 switches DTR on (other bits kept); anything else switches it off,
// keeping only RTS.
void SetPowerLine(Runtime& rt, const SerialLink& link, int state);
// 1 switches RTS on (other bits kept); anything else switches it off,
// keeping only DTR.
void SetModeLine(Runtime& rt, const SerialLink& link, int state);

// Start-up: the device of the port this configuration writes through
// (COM1 on machine type "N", the selected port otherwise) is opened now
// when it is there and held for the run, with both lines low: a port that
// an earlier program left with DTR high must not keep the board powered
// while the menu shows. Nothing is said when the device is absent; one
// that is there but busy or refused is reported (68).
void DropConfiguredPortLines(Runtime& rt, const SerialLink& link, const std::string& machine_type);

}  // namespace gx5t
