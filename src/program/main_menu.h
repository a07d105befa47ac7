#pragma once

namespace gx5t {

class App;

void DrawMainMenu(App& app);
void MaskFunctionKeys(App& app);
void UnmaskFunctionKeys(App& app);
// Installs the F1 to F7 handlers (they start live only once unmasked).
void InstallKeyHandlers(App& app);

}  // namespace gx5t
