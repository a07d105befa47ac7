#pragma once
// The target's +5V supply control (DTR) and MD mode input (RTS), switched
// through the modem control register, and the COM test menu.

namespace gx5t {

class App;

// 1 switches the line on, any other value off.
void SetPowerLine(App& app, int state);
void SetModeLine(App& app, int state);

}  // namespace gx5t
