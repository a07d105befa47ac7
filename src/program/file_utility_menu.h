#pragma once
// The file utility menu: one key chooses the HEX/S-record converter ("1")
// or the C data converter ("2"); any other key returns at once. Saving the
// configuration afterwards is the caller's part.
namespace gx5t {

class App;

void FileUtilityMenu(App& app);

// Each converter as the menu runs it, in the data directory ("PATH$"):
// lists the candidate inputs, asks for the two names, sets the row the SFL
// file names ("APP_PRG" for the HEX converter, "INDIVIDUAL_DATA_FILE" for
// the C data converter) and converts; the whole conversion is one failing
// action for the error trap, and the SFL file takes its name only when the
// whole conversion succeeded. Warnings stay on the screen.
void ConvertHexToSfl(App& app);
void ConvertCDataToSfl(App& app);

}  // namespace gx5t
