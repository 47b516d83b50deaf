#pragma once

#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"

// The program's tray windows (ITrayWindows): the process's tray controller (SyncDiskGUITray()),
// the folder-missing dialog and the message box, over the program's host. InstallProgramWindows
// installs it. GUI thread only; the object lives until the process ends.
ITrayWindows* ProgramTrayWindows();
