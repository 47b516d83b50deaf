/*
 * Ranks a network adapter from its Connection key below the network class key of a registry root.
 * ClassifyAdapter does the registry reading, and RankAdapterConnection alone turns the two values
 * into a rank, so the rules can be tested without the registry.
 */
#include "services/identity/AdapterRank.h"

#include "Util/ScopedWinHandle.h"

namespace {

const char kNetworkClassKey[] = "System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

}  // namespace

int RankAdapterConnection(bool found, DWORD media_sub_type, const std::string& pnp_instance_id) {
  if (!found) return 3;
  // The prefix test is case-sensitive, so "pci\ven_8086" with media subtype 1 ranks 2, not 0.
  if (media_sub_type == 1) return pnp_instance_id.compare(0, 3, "PCI") == 0 ? 0 : 2;
  if (media_sub_type == 2) return 1;
  return 3;
}

int ClassifyAdapter(const std::string& adapter_name, HKEY root) {
  ScopedRegKey network;
  // A missing class key ranks 3 at once, the same as an adapter without values.
  if (RegOpenKeyExA(root, kNetworkClassKey, 0, KEY_READ, network.receive()) != ERROR_SUCCESS) return 3;
  ScopedRegKey connection;
  const std::string subkey = adapter_name + "\\Connection";
  if (RegOpenKeyExA(network.get(), subkey.c_str(), 0, KEY_READ, connection.receive()) != ERROR_SUCCESS)
    return RankAdapterConnection(false, 0, std::string());
  DWORD media_sub_type = 0;
  DWORD size = sizeof media_sub_type;
  DWORD type = 0;
  const bool have_media = RegQueryValueExA(connection.get(), "MediaSubType", nullptr, &type,
                                           reinterpret_cast<BYTE*>(&media_sub_type), &size) == ERROR_SUCCESS &&
                          type == REG_DWORD && size == sizeof media_sub_type;
  char pnp[260] = {};
  // The size is one byte short of the zeroed 260-byte buffer, so a string read in full keeps a
  // terminating zero. A longer value fails the query and counts as missing.
  size = 259;
  const bool have_pnp = RegQueryValueExA(connection.get(), "PnpInstanceID", nullptr, &type,
                                         reinterpret_cast<BYTE*>(pnp), &size) == ERROR_SUCCESS &&
                        (type == REG_SZ || type == REG_EXPAND_SZ);
  return RankAdapterConnection(have_media && have_pnp, media_sub_type, have_pnp ? std::string(pnp) : std::string());
}
