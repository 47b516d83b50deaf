// Test helper run as a separate process: opens the program's shared window block by name, as a
// shell extension does, and prints "<size> <window handle>". Exit code 0 when the block opened.
#include <windows.h>

#include <cstdio>

#include "Util/ShellLinkWire.h"

int main() {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, shell_link::kSharedMemoryName);
  if (!mapping) {
    std::printf("no-block %lu\n", GetLastError());
    return 1;
  }
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, shell_link::kSharedBlockSize);
  if (!view) {
    CloseHandle(mapping);
    std::printf("no-view %lu\n", GetLastError());
    return 2;
  }
  const auto* block = static_cast<const shell_link::LumoSharedWindowBlock*>(view);
  std::printf("%u %u\n", block->size, block->window_handle);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return 0;
}
