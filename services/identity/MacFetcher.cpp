/*
 * Implements the three MAC lookups of CMacFetcher, each reading one probe source and writing `mac`
 * only once a non-zero address is found. The adapter-table lookup asks the probe for each row's
 * rank, the transport lookup parses address text, and the NetBIOS lookup walks the answers from
 * the last LANA.
 */
#include "services/identity/MacFetcher.h"

#include <cwchar>

bool IsZeroMac(const MacAddress& mac) {
  for (uint8_t byte : mac) {
    if (byte != 0) return false;
  }
  return true;
}

bool CMacFetcher::GetMacByAdapters(MacAddress* mac) {
  std::vector<AdapterRow> rows;
  if (!probe_.ReadAdapterTable(&rows)) return false;
  MacAddress chosen = {};
  // Starts at the worst rank, but the first row taken overwrites it anyway.
  int best = 3;
  for (const AdapterRow& row : rows) {
    const int rank = probe_.RankAdapter(row.name);
    MacAddress address = {};
    for (size_t i = 0; i < address.size(); ++i) address[i] = row.address[i];
    // While nothing is chosen, any row is taken whatever its type or rank; a zero address keeps
    // `chosen` zero, so the next row replaces it. Example: rows zero (rank 0) then b (rank 3) end
    // with b.
    if (IsZeroMac(chosen)) {
      chosen = address;
      best = rank;
    } else if (row.type == 6 && rank < best && !IsZeroMac(address)) {
      chosen = address;
      best = rank;
    }
  }
  if (IsZeroMac(chosen)) return false;
  *mac = chosen;
  return true;
}

bool CMacFetcher::GetMacByTransports(MacAddress* mac) {
  std::vector<std::wstring> addresses;
  if (!probe_.ReadTransportAddresses(&addresses)) return false;
  for (const std::wstring& text : addresses) {
    unsigned short parts[6] = {};
    // Each %2hx reads at most two hexadecimal digits, so "00155D0102AB" splits into 00 15 5D 01 02
    // AB; fewer than six fields skips the entry.
    if (swscanf(text.c_str(), L"%2hx%2hx%2hx%2hx%2hx%2hx", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                &parts[5]) != 6)
      continue;
    MacAddress address;
    for (size_t i = 0; i < address.size(); ++i) address[i] = static_cast<uint8_t>(parts[i]);
    if (IsZeroMac(address)) continue;
    *mac = address;
    return true;
  }
  return false;
}

bool CMacFetcher::GetMacByNetBios(MacAddress* mac) {
  const std::vector<LanaAnswer> answers = probe_.QueryNetBiosAdapters();
  // From the last LANA backwards, so a later adapter with an address wins over an earlier one.
  for (auto it = answers.rbegin(); it != answers.rend(); ++it) {
    if (IsZeroMac(it->mac)) continue;
    *mac = it->mac;
    return true;
  }
  return false;
}
