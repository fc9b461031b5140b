#pragma once
// The emulator session. initialize() and terminate() are counted: the
// session lives from the first initialize() to the matching last
// terminate(), which destroys every device created in it. The version text
// can be read at any time.
namespace camemu {

// "5.0.9-emulated": the SDK version the emulator stands in for, marked as
// emulated.
const char* version_string();

void initialize();
// Ends one initialize(); the last one stops every device's acquisition and
// destroys the devices. Without a session it does nothing.
void terminate();
bool is_initialized();

}  // namespace camemu
