#pragma once

#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"

// The first-run window group that the application object and the settings controller drive
// through IFirstRunWindows: the login window and the first-run wizard, one object each for the
// whole process. GUI thread only.

// The program's group (made on first use; lives until the process ends).
IFirstRunWindows* ProgramFirstRunWindows();
