#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <vector>

// The account numbers of the suite's clients that run on this machine, as the suite's local
// COM server lists them. Any thread; the call initialises COM for itself and blocks while the
// server answers.

// Appends the "Uin" of every listed client whose value is a 32-bit integer (VT_I4 or VT_UI4)
// and returns how many were appended; 0 when COM cannot be initialised on this thread or the
// server cannot be reached.
int QueryRunningClientUins(std::vector<uint32_t>* uins);

// Test seam: creates the server's client list (a collection enumerable through _NewEnum). Null
// restores the suite's server (class {A7CC2FDB-EED7-4FDA-880E-C762570CC005}, local server).
using ClientListFactory = HRESULT (*)(IDispatch** list);
void SetClientListFactoryForTesting(ClientListFactory factory);
