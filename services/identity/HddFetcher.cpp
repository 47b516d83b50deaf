/*
 * Reads the first answering disk's serial, model and firmware through an IMachineProbe, which
 * opens devices and sends device-control requests. GetDiskInfo runs the four methods in a fixed
 * order over drives or controllers 0-15 and stops at the first success, all writing into one
 * DiskFacts. The SMART and miniport methods fetch raw IDENTIFY data built by BuildIdentifyRequest
 * and decode it with FactsFromIdentify. The descriptor method reads offset-indexed texts and
 * cleans them with DecodeStorageSerial. Each opened device is held in a DeviceHandle, so every
 * early return closes it.
 */
#include "services/identity/HddFetcher.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "services/identity/DiskText.h"

namespace {

// Layout of the driver records, by byte offset (all little-endian).
constexpr size_t kSendCmdInSize = 32;      // SENDCMDINPARAMS less its one-byte buffer
// IDENTIFY data starts 16 bytes into a SENDCMDOUTPARAMS answer.
constexpr size_t kSendCmdOutHeader = 16;   // SENDCMDOUTPARAMS up to its buffer
constexpr size_t kIdentifySize = 512;      // 256 words
constexpr size_t kSrbIoControlSize = 28;   // SRB_IO_CONTROL
constexpr uint32_t kMiniportLength = 529;  // SENDCMDOUTPARAMS (17) + identify data
constexpr size_t kGetVersionSize = 24;     // GETVERSIONINPARAMS
constexpr size_t kDescriptorSize = 2048;

void PutU32(uint8_t* at, uint32_t value) { memcpy(at, &value, 4); }
uint32_t GetU32(const uint8_t* at) {
  uint32_t value;
  memcpy(&value, at, 4);
  return value;
}

// Serial (words 10-19), model (27-46) and firmware (23-26) of IDENTIFY data.
void FactsFromIdentify(const uint8_t* identify, std::string* serial, std::string* model, std::string* firmware) {
  *serial = IdentifyWordsText(identify, 10, 19);
  *model = IdentifyWordsText(identify, 27, 46);
  *firmware = IdentifyWordsText(identify, 23, 26);
}

// A text of the device descriptor at `offset`, ending at a zero byte or the end of what the
// driver returned (the offsets come from the driver and are not trusted further).
std::string DescriptorText(const uint8_t* descriptor, size_t returned, uint32_t offset) {
  // Offset 0 means the descriptor has no such text, and an offset at or past the returned size
  // would read outside the answer. Example: with returned 100, offset 64 and no zero byte, 36
  // bytes are taken.
  if (offset < 1 || offset >= returned) return std::string();
  const uint8_t* begin = descriptor + offset;
  const void* zero = memchr(begin, 0, returned - offset);
  const size_t length = zero ? static_cast<const uint8_t*>(zero) - begin : returned - offset;
  return std::string(reinterpret_cast<const char*>(begin), length);
}

bool IsAlphanumeric(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Closes a device that the probe opened.
class DeviceHandle {
 public:
  DeviceHandle(IMachineProbe& probe, HANDLE handle) : probe_(probe), handle_(handle) {}
  ~DeviceHandle() {
    // Only a handle that is neither INVALID_HANDLE_VALUE nor null goes back to the probe. Copying
    // is deleted so a handle is never closed twice.
    if (valid()) probe_.CloseDevice(handle_);
  }
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  IMachineProbe& probe_;
  HANDLE handle_;
};

std::wstring PhysicalDrivePath(int drive) { return L"\\\\.\\PhysicalDrive" + std::to_wstring(drive); }

}  // namespace

void BuildIdentifyRequest(int drive, uint8_t request[32]) {
  memset(request, 0, kSendCmdInSize);
  PutU32(request, kIdentifySize);                                     // cBufferSize
  request[4 + 1] = 1;                                                 // sector count
  request[4 + 2] = 1;                                                 // sector number
  // Bit 4 selects the second device on the channel. Drive 1 gives 0xB0, while drive 2 gives 0xA0
  // again and bDriveNumber keeps 2.
  request[4 + 5] = static_cast<uint8_t>(0xA0 | ((drive & 1) << 4));   // drive/head
  request[4 + 6] = CHddFetcher::kIdentifyDevice;                      // command
  request[12] = static_cast<uint8_t>(drive);                          // bDriveNumber
}

bool CHddFetcher::ReadBySmart(int drive, unsigned long share, size_t out_size, DiskFacts* facts) {
  DeviceHandle device(probe_, probe_.OpenDevice(PhysicalDrivePath(drive), GENERIC_READ | GENERIC_WRITE, share));
  if (!device.valid()) return false;
  uint8_t version[kGetVersionSize] = {};
  DWORD returned = 0;
  // The version query must succeed before the IDENTIFY request is sent; its answer is not
  // otherwise read.
  if (!probe_.DeviceControl(device.get(), kSmartGetVersion, nullptr, 0, version, sizeof version, &returned))
    return false;
  uint8_t request[kSendCmdInSize];
  BuildIdentifyRequest(drive, request);
  std::vector<uint8_t> answer(out_size, 0);
  returned = 0;
  // The answer must hold the 16-byte header and all 512 IDENTIFY bytes, 528 in all. A shorter one
  // sends the caller on to the next drive.
  if (!probe_.DeviceControl(device.get(), kSmartReceiveDriveData, request, sizeof request, answer.data(),
                            static_cast<DWORD>(answer.size()), &returned) ||
      returned < kSendCmdOutHeader + kIdentifySize)
    return false;
  FactsFromIdentify(answer.data() + kSendCmdOutHeader, &facts->serial, &facts->model, &facts->firmware);
  return true;
}

bool CHddFetcher::ReadByScsiMiniport(int controller, DiskFacts* facts) {
  DeviceHandle device(probe_, probe_.OpenDevice(L"\\\\.\\Scsi" + std::to_wstring(controller) + L":",
                                                GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
  if (!device.valid()) return false;
  // Targets 0 and 1 are tried in turn. A failing or short answer moves on to the next target, and
  // only after both does the caller try the next controller.
  for (int target = 0; target < 2; ++target) {
    std::vector<uint8_t> buffer(kSrbIoControlSize + kMiniportLength, 0);
    PutU32(&buffer[0], kSrbIoControlSize);
    memcpy(&buffer[4], "SCSIDISK", 8);
    PutU32(&buffer[12], 10000);
    PutU32(&buffer[16], kScsiMiniportIdentify);
    PutU32(&buffer[24], kMiniportLength);
    BuildIdentifyRequest(target, &buffer[kSrbIoControlSize]);
    DWORD returned = 0;
    // One buffer carries the request in and the answer out, and the answer must reach 28 + 16 +
    // 512 = 556 bytes.
    if (!probe_.DeviceControl(device.get(), kScsiMiniport, buffer.data(), static_cast<DWORD>(buffer.size()),
                              buffer.data(), static_cast<DWORD>(buffer.size()), &returned) ||
        returned < kSrbIoControlSize + kSendCmdOutHeader + kIdentifySize)
      continue;
    FactsFromIdentify(&buffer[kSrbIoControlSize + kSendCmdOutHeader], &facts->serial, &facts->model,
                      &facts->firmware);
    return true;
  }
  return false;
}

bool CHddFetcher::ReadByStorageDescriptor(int drive, DiskFacts* facts) {
  // Access 0 opens the drive for queries only, without read or write rights.
  DeviceHandle device(probe_, probe_.OpenDevice(PhysicalDrivePath(drive), 0, FILE_SHARE_READ | FILE_SHARE_WRITE));
  if (!device.valid()) return false;
  uint8_t query[12] = {};  // StorageDeviceProperty, PropertyStandardQuery
  std::vector<uint8_t> descriptor(kDescriptorSize, 0);
  DWORD returned = 0;
  if (!probe_.DeviceControl(device.get(), kStorageQueryProperty, query, sizeof query, descriptor.data(),
                            static_cast<DWORD>(descriptor.size()), &returned))
    return false;
  // `returned` is clamped to the buffer. The three text offsets at bytes 16, 20 and 24 need at
  // least 28 bytes.
  const size_t size = returned < descriptor.size() ? returned : descriptor.size();
  if (size < 28) return false;
  facts->model = DecodeStorageSerial(DescriptorText(descriptor.data(), size, GetU32(&descriptor[16])), false);
  facts->firmware = DecodeStorageSerial(DescriptorText(descriptor.data(), size, GetU32(&descriptor[20])), false);
  facts->serial = DecodeStorageSerial(DescriptorText(descriptor.data(), size, GetU32(&descriptor[24])), true);
  const std::string& serial = facts->serial;
  // The check reads the serial after its pairs were swapped: its first or twentieth character must
  // be a letter or digit. On failure the facts stay written, but the search goes on and any later
  // success overwrites all three.
  return (!serial.empty() && IsAlphanumeric(serial[0])) || (serial.size() >= 20 && IsAlphanumeric(serial[19]));
}

bool CHddFetcher::GetDiskInfo(std::string* serial, std::string* model, std::string* firmware) {
  if (!probe_.IsWindowsNT()) return false;
  DiskFacts facts;
  bool found = false;
  // Each loop runs only while nothing is found, so a success in one method skips all the later
  // ones.
  for (int drive = 0; !found && drive < kMaxDrives; ++drive)
    found = ReadBySmart(drive, FILE_SHARE_READ | FILE_SHARE_WRITE, kSendCmdOutHeader + kIdentifySize, &facts);
  for (int controller = 0; !found && controller < kMaxDrives; ++controller)
    found = ReadByScsiMiniport(controller, &facts);
  for (int drive = 0; !found && drive < kMaxDrives; ++drive) found = ReadByStorageDescriptor(drive, &facts);
  for (int drive = 0; !found && drive < kMaxDrives; ++drive)
    found = ReadBySmart(drive, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 545, &facts);
  // On failure the output strings are left as they were.
  if (!found) return false;
  *serial = facts.serial;
  *model = facts.model;
  *firmware = facts.firmware;
  return true;
}
