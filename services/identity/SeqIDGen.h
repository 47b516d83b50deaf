#pragma once

#include "services/identity/MachineProbe.h"
#include "services/identity/SeqIdStore.h"

namespace KTMacID {

// The machine sequence id: the MD5 digest of the primary adapter's MAC address (12 lower-case
// hexadecimal digits) followed by the first disk's serial number, model and firmware when they
// can be read; on a machine without a readable MAC address, a random GUID made once and kept in
// the store "Global.db" (SeqIdStore.h). One thread at a time.
class CKTSeqIDGen {
 public:
  explicit CKTSeqIDGen(IMachineProbe& probe = SystemMachineProbe()) : probe_(probe) {}
  virtual ~CKTSeqIDGen() = default;

  // False only when there is neither a MAC address, nor a stored id, nor a new GUID.
  bool GetSeqID(MachineId16* id);

 private:
  IMachineProbe& probe_;
};

}  // namespace KTMacID
