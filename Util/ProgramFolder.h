#pragma once

#include <string>

// The folder of the running program (Lumo.exe, or a test program), with a trailing '\'; empty
// when the system cannot say. Libraries and helper programs that ship beside the program are
// loaded from here by absolute path. Any thread.
std::wstring RunningProgramFolder();
