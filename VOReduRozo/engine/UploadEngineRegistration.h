#pragma once

#include <string>

// Makes sure the external upload engine's COM class can be created: when it cannot, loads
// "WNDOVActiveX.dll" from `program_folder` (with a trailing '\') and calls its DllRegisterServer.
// Logs the outcome; true when the class was registered already or registering succeeded. Runs on
// a thread that has entered COM (the GUI thread at start-up).
bool EnsureUploadEngineRegistered(const std::wstring& program_folder);
