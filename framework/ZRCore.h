#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "framework/TComUnknown.h"

// The process-wide table of framework objects, known by small numeric ids and made by creator
// objects. Object ids of the program:
const DWORD kZRCoreObjectId = 1;        // the core itself (made by the creator, not registered)
const DWORD kZRCoreCreatorId = 2;       // the key the built-in creator is registered under
const DWORD kZRMsgObjectId = 3;         // the in-process message bus
const DWORD kZRConfigFileObjectId = 8;  // the suite's shared configuration file

// Makes objects by id.
class IZRCoreCreator : public TCOMIUnknown {
 public:
  // E_FAIL for an id the creator does not know or a creation that failed.
  virtual HRESULT CreateObject(DWORD id, TCOMIUnknown** out) = 0;

 protected:
  ~IZRCoreCreator() = default;
};

// The object table. Any thread; the table is guarded by a lock, and objects are initialised,
// uninitialised and released outside it.
class IZRCore : public TCOMIUnknown {
 public:
  virtual HRESULT RegisterCreator(DWORD id, IZRCoreCreator* creator) = 0;
  // A new object from the registered creators, not initialised and not registered.
  virtual HRESULT CreateObject(DWORD id, TCOMIUnknown** out) = 0;
  // The registered object with a reference added for the caller; E_FAIL when absent.
  virtual HRESULT GetObject(DWORD id, TCOMIUnknown** out) = 0;
  // The registered object, or a new one created (initialised with `param` when `init`) and
  // registered with ownership.
  virtual HRESULT GetOrCreateObject(DWORD id, TCOMIUnknown** out, BOOL init, void* param) = 0;
  // Adds the object with a reference the table owns; E_FAIL when the id is taken.
  virtual HRESULT RegisterObject(DWORD id, TCOMIUnknown* object, BOOL initialised) = 0;
  // Adds the object without a reference: the table never releases it.
  virtual HRESULT RegisterObjectNoRef(DWORD id, TCOMIUnknown* object, BOOL initialised) = 0;
  // Removes the id: Uninit when it was registered initialised, Release when the table owns it.
  virtual HRESULT UnregisterObject(DWORD id) = 0;
  // A new object from the creators, initialised with `param` when `init` (released again when
  // that fails).
  virtual HRESULT CreateObjectEx(DWORD id, TCOMIUnknown** out, BOOL init, void* param) = 0;

 protected:
  ~IZRCore() = default;
};

// The table itself (used for ZRCore and for the plug-ins' TCore). Uninit uninitialises and
// releases every entry in id order with the message bus last, then the creators.
class CZRCore : public IZRCore {
 public:
  CZRCore();
  ~CZRCore();
  CZRCore(const CZRCore&) = delete;
  CZRCore& operator=(const CZRCore&) = delete;

  HRESULT Init(void* param) override;
  HRESULT Uninit() override;
  HRESULT RegisterCreator(DWORD id, IZRCoreCreator* creator) override;
  HRESULT CreateObject(DWORD id, TCOMIUnknown** out) override;
  HRESULT GetObject(DWORD id, TCOMIUnknown** out) override;
  HRESULT GetOrCreateObject(DWORD id, TCOMIUnknown** out, BOOL init, void* param) override;
  HRESULT RegisterObject(DWORD id, TCOMIUnknown* object, BOOL initialised) override;
  HRESULT RegisterObjectNoRef(DWORD id, TCOMIUnknown* object, BOOL initialised) override;
  HRESULT UnregisterObject(DWORD id) override;
  HRESULT CreateObjectEx(DWORD id, TCOMIUnknown** out, BOOL init, void* param) override;

 private:
  struct Entry {
    TCOMIUnknown* object;
    bool owned;
    bool initialised;
  };
  struct CreatorEntry {
    DWORD id;
    IZRCoreCreator* creator;
  };

  HRESULT Register(DWORD id, TCOMIUnknown* object, bool owned, bool initialised);
  static void Drop(const Entry& entry);
  void TearDown();

  CRITICAL_SECTION lock_;
  std::map<DWORD, Entry> objects_;
  std::vector<CreatorEntry> creators_;
};

// A new core table with one reference (also the creator function of TCore's built-in entry).
HRESULT CreateZRCoreObject(TCOMIUnknown** out);
