/*
 * Picks the default sync folder by listing every drive letter with its type and free space, then
 * choosing among the fixed drives not flagged as USB.
 */
#include "VOReduRozo/syncfolder/DefaultSyncFolder.h"

#include <windows.h>

#include "Util/FileUtil.h"

wchar_t ChooseSyncDrive(const std::vector<DriveFacts>& drives) {
  const DriveFacts* chosen = nullptr;
  for (const DriveFacts& drive : drives) {
    if (!drive.fixed || drive.usb) continue;
    // Only strictly more free space replaces an earlier drive.
    if (!chosen || drive.freeBytes > chosen->freeBytes) chosen = &drive;
  }
  // With C: and D: both at 10 GB free, C stays. With no qualifying drive the answer is C, even on
  // a machine without C:.
  return chosen ? chosen->letter : L'C';
}

std::vector<DriveFacts> ReadMachineDrives() {
  std::vector<DriveFacts> drives;
  const DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(mask & (1u << i))) continue;
    DriveFacts drive;
    drive.letter = static_cast<wchar_t>(L'A' + i);
    const wchar_t root[] = {drive.letter, L':', L'\\', L'\0'};
    drive.fixed = GetDriveTypeW(root) == DRIVE_FIXED;
    if (drive.fixed) {
      // A drive whose bus cannot be confirmed as non-USB counts as USB and is skipped.
      drive.usb = !IsDriveKnownOffUsb(drive.letter);
      ULARGE_INTEGER available = {};
      if (GetDiskFreeSpaceExW(root, &available, nullptr, nullptr)) {
        drive.freeBytes = available.QuadPart;
      } else {
        DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
        if (GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
          drive.freeBytes = uint64_t(sectorsPerCluster) * bytesPerSector * freeClusters;
        }
      }
    }
    drives.push_back(drive);
  }
  return drives;
}

std::wstring DefaultSyncFolder() {
  return std::wstring(1, ChooseSyncDrive(ReadMachineDrives())) + L":\\Lumo";
}
