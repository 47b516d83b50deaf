/*
 * Builds the machine sequence id. The three MAC lookups run in order until one succeeds, the disk
 * facts are read, and a non-zero MAC gives an MD5 digest of its text plus those facts. Without
 * one, the stored id is reused, or a new GUID is made and stored.
 */
#include "services/identity/SeqIDGen.h"

#include <cstring>
#include <string>

#include "Util/Digest.h"
#include "services/identity/HddFetcher.h"
#include "services/identity/MacFetcher.h"
#include "services/identity/MachineId.h"

namespace KTMacID {

bool CKTSeqIDGen::GetSeqID(MachineId16* id) {
  CMacFetcher mac_fetcher(probe_);
  MacAddress mac = {};
  // Short-circuit: a later lookup runs only when the earlier ones failed, and each failed one
  // leaves `mac` zero.
  const bool have_mac = mac_fetcher.GetMacByAdapters(&mac) || mac_fetcher.GetMacByTransports(&mac) ||
                        mac_fetcher.GetMacByNetBios(&mac);
  std::string serial, model, firmware;
  // The disk is read even when there is no MAC, though only the MAC branch uses it.
  const bool have_disk = CHddFetcher(probe_).GetDiskInfo(&serial, &model, &firmware);

  if (have_mac && !IsZeroMac(mac)) {
    std::string text = LowerHexText(mac.data(), mac.size());
    // Order: serial, model, firmware, appended after the 12 MAC digits.
    if (have_disk) text += serial + model + firmware;
    ComputeMd5(text.data(), text.size(), id->data());
    return true;
  }

  CSeqIdStore store(probe_);
  // The store comes before a new GUID, so one machine keeps the same id across calls.
  if (store.Read(id)) return true;
  GUID guid;
  if (!probe_.NewGuid(&guid)) return false;
  static_assert(sizeof guid == sizeof(MachineId16), "a GUID is 16 bytes");
  memcpy(id->data(), &guid, sizeof guid);
  store.Write(*id);  // without a store the id still serves this call
  return true;
}

}  // namespace KTMacID
