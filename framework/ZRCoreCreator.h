#pragma once

#include <windows.h>

#include "framework/ZRCore.h"

// One row of a creator table. The creator function makes a new object with one reference.
struct ZRCreatorEntry;
typedef HRESULT (*ZRCreatorFn)(const ZRCreatorEntry* entry, TCOMIUnknown** out);
struct ZRCreatorEntry {
  DWORD id;
  const wchar_t* name;
  ZRCreatorFn create;
};

// A creator over a table searched in order: a missing id, a missing function or a failed
// creation gives E_FAIL. Init and Uninit do nothing.
class CZRCoreCreator : public IZRCoreCreator {
 public:
  CZRCoreCreator(const ZRCreatorEntry* table, size_t count) : table_(table), count_(count) {}

  HRESULT Init(void*) override { return S_OK; }
  HRESULT Uninit() override { return S_OK; }
  HRESULT CreateObject(DWORD id, TCOMIUnknown** out) override;

 private:
  const ZRCreatorEntry* table_;
  size_t count_;
};

// The program's creator (ids 1 ZRCore, 3 ZRMsg, 8 the shared configuration file), one reference.
HRESULT CreateZRCoreCreator(IZRCoreCreator** out);

// The platform services supply the configuration file's creator (object id 8) at start-up;
// until then that id cannot be created. Any thread, before the core hands the id out.
void SetZRConfigFileCreator(HRESULT (*create)(TCOMIUnknown** out));
