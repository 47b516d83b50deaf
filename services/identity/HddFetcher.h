#pragma once

#include <cstdint>
#include <string>

#include "services/identity/MachineProbe.h"

// The first disk's serial number, model and firmware revision for the sequence id, by four
// methods tried in order (each over the drives 0 to 15, stopping at the first drive that
// answers): ATA IDENTIFY through SMART, through the SCSI miniport, the storage device
// descriptor, and SMART again with full sharing. One thread at a time.
class CHddFetcher {
 public:
  explicit CHddFetcher(IMachineProbe& probe = SystemMachineProbe()) : probe_(probe) {}
  virtual ~CHddFetcher() = default;

  // False on systems outside the NT family and when no method finds a drive.
  bool GetDiskInfo(std::string* serial, std::string* model, std::string* firmware);

  // Control codes and sizes the methods use.
  static constexpr unsigned long kSmartGetVersion = 0x74080;
  static constexpr unsigned long kSmartReceiveDriveData = 0x7C088;
  static constexpr unsigned long kScsiMiniport = 0x4D008;
  static constexpr unsigned long kScsiMiniportIdentify = 0x1B0501;
  static constexpr unsigned long kStorageQueryProperty = 0x2D1400;
  static constexpr uint8_t kIdentifyDevice = 0xEC;
  static constexpr int kMaxDrives = 16;

 private:
  struct DiskFacts {
    std::string serial, model, firmware;
  };
  bool ReadBySmart(int drive, unsigned long share, size_t out_size, DiskFacts* facts);
  bool ReadByScsiMiniport(int controller, DiskFacts* facts);
  bool ReadByStorageDescriptor(int drive, DiskFacts* facts);

  IMachineProbe& probe_;
};

// The IDENTIFY DEVICE request of the SMART and miniport roads for one drive: the 32 bytes of
// a SENDCMDINPARAMS without its buffer (drive/head register 0xA0, bit 4 set for odd drives).
void BuildIdentifyRequest(int drive, uint8_t request[32]);
