#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/identity/MachineProbe.h"

// The machine's two identities, each 16 bytes and also written as 32 lower-case hexadecimal
// digits:
// - the sequence id (SeqIDGen.h): MAC address and first disk, or a kept random GUID;
// - the MAC-based machine id: the MD5 digest of the 8 address bytes of the first adapter that
//   survives the filter of CMACReaderEx (MACReaderEx.h).
// Nothing is cached: every call reads the adapters and disks again. Any thread; `probe` is the
// real machine but for tests.

// Each output is zeroed first and stays zero on failure.
BOOL GetSeqID(uint8_t id[16], IMachineProbe& probe = SystemMachineProbe());
BOOL GetSeqIDText(wchar_t text[33], IMachineProbe& probe = SystemMachineProbe());
BOOL GetSeqIDTextA(char text[33], IMachineProbe& probe = SystemMachineProbe());
// False also when the chosen adapter's address is all zero: such an id would be every machine's.
BOOL GetMacMachineID(uint8_t id[16], IMachineProbe& probe = SystemMachineProbe());
BOOL GetMacMachineIDText(char text[33], IMachineProbe& probe = SystemMachineProbe());

// Two lower-case hexadecimal digits per byte, high nibble first: {0x00, 0xAB} -> "00ab".
std::string LowerHexText(const uint8_t* bytes, size_t count);
