#pragma once
// The target's two control lines, switched through the modem control
// register at ComBase + 4: DTR is the +5V supply control, RTS the MD (mode)
// input. And the COM test menu, in which the operator switches both lines
// and the link by hand and changes the COM port.
namespace gx5t {

class App;

// 1 switches DTR on (other bits kept); anything else switches it off,
// keeping only RTS.
void SetPowerLine(App& app, int state);
// 1 switches RTS on (other bits kept); anything else switches it off,
// keeping only DTR.
void SetModeLine(App& app, int state);

// Start-up: the device of the port this configuration writes through
// (COM1 on machine type "N", the selected port otherwise) is opened now
// when it is there and held for the run, with both lines low: a port that
// an earlier program left with DTR high must not keep the board powered
// while the menu shows. Nothing is said when the device is absent; one
// that is there but busy or refused is reported (68).
void DropConfiguredPortLines(App& app);

// Runs until R. The caller runs it as one trapped action; a failure inside
// (an opening, a save) fails the whole menu, which the trap either runs
// again or leaves. Both lines are off and the link is closed whenever the
// menu ends, also when a failure ends it.
void ComTestMenu(App& app);

}  // namespace gx5t
