#pragma once

#include <windows.h>

#include "framework/ZRCore.h"

// The process-wide core. Started and shut down on the GUI thread of the first instance; any
// thread may acquire it in between.

// Step 1: makes the creator and the core, initialises both and registers the creator with the
// core. On a failure everything made is undone and no core is published. E_FAIL when a core
// already exists.
HRESULT StartZRCore();

// Step 2: creates, initialises and registers the message bus (object 3) on the calling thread,
// which becomes the bus's delivery thread. E_FAIL without a core or on any failure.
HRESULT StartZRMsgBus();

// Unpublishes the core, uninitialises it (every object, the bus last) and releases it.
void ShutdownZRCore();

// The core with a reference for the caller, or null before start-up and after shut-down.
IZRCore* AcquireZRCore();
