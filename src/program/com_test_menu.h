#pragma once
// The COM test menu, in which the operator switches the target's two lines
// and the link by hand and changes the COM port (saved at once).
namespace gx5t {

class App;

// Runs until R. The caller runs it as one trapped action; a failure inside
// (an opening, a save) fails the whole menu, which the trap either runs
// again or leaves. Both lines are off and the link is closed whenever the
// menu ends, also when a failure ends it.
void ComTestMenu(App& app);

}  // namespace gx5t
