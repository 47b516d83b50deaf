/*
 * Implements the id functions declared in MachineId.h. The byte forms zero their 16 bytes first,
 * then fill them from CKTSeqIDGen or from the MD5 digest of the first CMACReaderEx entry; the text
 * forms run the same byte function through WriteIdText and write its lower-case hexadecimal
 * digits.
 */
#include "services/identity/MachineId.h"

#include <algorithm>
#include <cstring>

#include "Util/Digest.h"
#include "Util/HexText.h"
#include "services/identity/MACReaderEx.h"
#include "services/identity/SeqIDGen.h"

namespace {

template <typename Char>
BOOL WriteIdText(BOOL (*get)(uint8_t*, IMachineProbe&), Char text[33], IMachineProbe& probe) {
  // Zeroing all 33 characters first means failure leaves an empty string, and success leaves 32
  // digits with the zero at index 32 as terminator.
  std::fill(text, text + 33, Char(0));
  uint8_t id[16];
  if (!get(id, probe)) return FALSE;
  const std::string hex = LowerHexText(id, sizeof id);
  std::copy(hex.begin(), hex.end(), text);
  return TRUE;
}

}  // namespace

std::string LowerHexText(const uint8_t* bytes, size_t count) {
  return BytesToHexA(bytes, count, HexLetters::kLower);
}

BOOL GetSeqID(uint8_t id[16], IMachineProbe& probe) {
  memset(id, 0, 16);
  MachineId16 value = {};
  if (!KTMacID::CKTSeqIDGen(probe).GetSeqID(&value)) return FALSE;
  memcpy(id, value.data(), value.size());
  return TRUE;
}

BOOL GetSeqIDText(wchar_t text[33], IMachineProbe& probe) { return WriteIdText(&GetSeqID, text, probe); }

BOOL GetSeqIDTextA(char text[33], IMachineProbe& probe) { return WriteIdText(&GetSeqID, text, probe); }

BOOL GetMacMachineID(uint8_t id[16], IMachineProbe& probe) {
  memset(id, 0, 16);
  CMACReaderEx reader(probe);
  // Both a failed Load and an empty list give no id.
  if (!reader.Load() || reader.entries().empty()) return FALSE;
  const auto& address = reader.entries().front().address;
  // Only the first six bytes are tested for zero, while the digest covers all eight.
  if (std::all_of(address.begin(), address.begin() + 6, [](uint8_t b) { return b == 0; })) return FALSE;
  ComputeMd5(address.data(), address.size(), id);
  return TRUE;
}

BOOL GetMacMachineIDText(char text[33], IMachineProbe& probe) { return WriteIdText(&GetMacMachineID, text, probe); }
