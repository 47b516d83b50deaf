#pragma once

#include <windows.h>

#include "framework/ZRCore.h"

// TCore: the plug-in components' object table, the same table as ZRCore. Its creator makes
// objects through the component factory's entries (TComFactory), so every registered or
// loadable component id can be created and registered in it.

// Makes the creator and the table, initialises both, registers the creator and publishes the
// table. E_FAIL on any failure (everything made is undone) and when a TCore already exists.
HRESULT BootstrapTCore();

// The table with a reference for the caller, or null.
IZRCore* AcquireTCore();

// Unpublishes, uninitialises and releases the table (at exit, through the factory).
void ReleaseTCore();

// The creator of the factory's built-in entry: a new, empty table.
HRESULT CreateTCoreObject(DWORD id, TCOMIUnknown** out);
