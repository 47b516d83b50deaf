// Lumo.exe: the tray program. Its whole life is the application object's.
#include <winsock2.h>
#include <windows.h>

#include "VOReduRozoGUI/HalvixSyncDiskGUIApp.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return TheApp().Run(); }
