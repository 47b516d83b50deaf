#pragma once

#include <windows.h>

#include <cstdint>

// The classes LumoShellExt64 serves and the registration data of its three icon overlays.
namespace shellext {

// Overlay kinds; each has its class, its identifier under ShellIconOverlayIdentifiers and its
// icon. The numbers are also the path states of the link records they draw.
enum OverlayKind : uint32_t {
  kOverlayNormal = 0,         // in sync
  kOverlaySynchronising = 1,  // a task is working on the item
  kOverlayFailed = 2,         // the last task failed
};
inline constexpr uint32_t kOverlayKindCount = 3;

// {0ECAE043-56D4-4F2E-9FFF-22A319E66968}, {...44...}, {...45...}: the overlays by kind.
extern const CLSID kOverlayClassIds[kOverlayKindCount];
// {0F1127B4-C5C4-4562-9AE2-AE5A2781A72F}: the context menu, for files and folders.
extern const CLSID CLSID_LumoContextMenu;

struct OverlayRegistration {
  const wchar_t* identifier;  // key name under ShellIconOverlayIdentifiers (leading blanks sort it first)
  const wchar_t* icon_value;  // value name under "Software\LumoOverlays"
  const wchar_t* icon_file;   // relative to the module's folder
};
extern const OverlayRegistration kOverlayRegistrations[kOverlayKindCount];

// Where the overlays' icon paths are stored (under HKEY_LOCAL_MACHINE).
inline constexpr wchar_t kOverlayIconsKey[] = L"Software\\LumoOverlays";

}  // namespace shellext
