#pragma once

class CSyncDiskGUISettingUi;

// The settings window and the skin manager as the program's ISettingWindows group
// (ProgramWindows.h). GUI thread only.

// The process's settings window object (it lives until the process ends; its window only while
// open).
CSyncDiskGUISettingUi& SettingWindow();

// Installs the group (InstallProgramWindows calls it at start-up).
void InstallSettingWindows();
