#pragma once
// The file utility menu: one key chooses the HEX/S-record converter ("1")
// or the C data converter ("2"); any other key returns at once. Saving the
// configuration afterwards is the caller's part.
namespace gx5t {

class App;

void FileUtilityMenu(App& app);

}  // namespace gx5t
