#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where a new account's sync folder goes: the folder "Lumo" in the root of the fixed drive
// (known not to be on a USB bus) with the most free bytes; on a tie the earlier drive letter stays; with no
// such drive, C:. There is no minimum of free space. Any thread.

struct DriveFacts {
  wchar_t letter = L'C';
  bool fixed = false;       // GetDriveTypeW says DRIVE_FIXED
  bool usb = false;         // the volume's storage bus is USB, or it could not be asked
  uint64_t freeBytes = 0;   // free to the caller
};

// The drive the rule picks among `drives` (in letter order); L'C' when none qualifies.
wchar_t ChooseSyncDrive(const std::vector<DriveFacts>& drives);

// The machine's drives, from GetLogicalDrives upward from A.
std::vector<DriveFacts> ReadMachineDrives();

// "<letter>:\Lumo" for the drive ChooseSyncDrive picks on this machine.
std::wstring DefaultSyncFolder();
