#pragma once

#include <windows.h>

#include <string>

// How much an adapter looks like the machine's own wired network card, from the network
// connection's entry in the registry: 0 a physical PCI card, 1 a wireless one (media subtype
// 2), 2 another wired adapter, 3 anything else or unknown. Lower ranks are preferred. Any
// thread.

// The rank from the two registry values. `found` is false when either value is missing.
int RankAdapterConnection(bool found, DWORD media_sub_type, const std::string& pnp_instance_id);

// Reads the key "<adapter name>\Connection" below the network class key
// "System\CurrentControlSet\Control\Network\{4D36E972-E325-11CE-BFC1-08002BE10318}" of `root`
// (its DWORD "MediaSubType" and its string "PnpInstanceID", at most 259 bytes) and ranks it.
// `root` is HKEY_LOCAL_MACHINE but for tests.
int ClassifyAdapter(const std::string& adapter_name, HKEY root = HKEY_LOCAL_MACHINE);
