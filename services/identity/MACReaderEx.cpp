/*
 * Collects network adapter entries into entries_ for CMACReaderEx. Load tries the probe's adapter
 * table, then NetBIOS answers, then parsed ipconfig text, each only when the ones before gave
 * nothing. FilterMacAdapters then filters and reorders the entries.
 */
#include "services/identity/MACReaderEx.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "Util/CodePage.h"

namespace {

std::wstring AnsiToWide(const std::string& text, size_t max_chars) {
  // The text is read in the ANSI code page and cut to max_chars wide characters.
  std::wstring wide = MultiByteToWide(text, CP_ACP);
  if (wide.size() > max_chars) wide.resize(max_chars);
  return wide;
}

std::wstring Lowered(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

bool StartsWith(const std::array<uint8_t, 8>& address, const char* prefix, size_t length) {
  return memcmp(address.data(), prefix, length) == 0;
}

bool IsDropped(const MacAdapterEntry& entry) {
  const std::wstring description = Lowered(entry.description);
  if (description.find(L"vmware") != std::wstring::npos || description.find(L"ppp/slip") != std::wstring::npos)
    return true;
  const auto& address = entry.address;
  // Prefixes are compared as raw bytes; "\0SE" with length 3 includes its leading zero byte.
  if (StartsWith(address, "DEST", 4) || StartsWith(address, "\0SE", 3)) return true;
  // An address that is zero in all eight bytes is dropped too.
  if (std::all_of(address.begin(), address.end(), [](uint8_t b) { return b == 0; })) return true;
  // Starts 0 to 3 cover every three-byte run inside the first six bytes.
  for (size_t i = 0; i + 3 <= 6; ++i) {
    if (memcmp(&address[i], "RAS", 3) == 0) return true;
  }
  return false;
}

std::wstring Trimmed(const std::wstring& text) {
  const size_t begin = text.find_first_not_of(L" \t\n");
  if (begin == std::wstring::npos) return std::wstring();
  const size_t end = text.find_last_not_of(L" \t\n");
  return text.substr(begin, end - begin + 1);
}

// The six groups of "xx-xx-xx-xx-xx-xx" after the line's colon; false when there are not six.
bool ParsePhysicalAddress(const std::wstring& line, std::array<uint8_t, 8>* address) {
  const size_t colon = line.find(L':');
  if (colon == std::wstring::npos) return false;
  const std::wstring value = Trimmed(line.substr(colon + 1));
  size_t start = 0;
  for (int group = 0; group < 6; ++group) {
    const size_t end = value.find(L'-', start);
    const std::wstring digits = value.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    // Each group needs one or two hex digits. "00-1A-2B-3C-4D-5E" fills bytes 0-5, while a group
    // such as "001A" or an empty group fails the line.
    if (digits.empty() || digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return std::iswxdigit(c) != 0; })) return false;
    (*address)[group] = static_cast<uint8_t>(wcstoul(digits.c_str(), nullptr, 16));
    // After the sixth group, more text following another dash is ignored.
    if (group < 5 && end == std::wstring::npos) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

void FilterMacAdapters(std::vector<MacAdapterEntry>* entries) {
  std::vector<MacAdapterEntry> kept, dropped;
  // Walking backwards and then reversing `kept` leaves the kept entries in their first order.
  // `dropped` stays reversed and is used only when nothing is kept.
  for (auto it = entries->rbegin(); it != entries->rend(); ++it) (IsDropped(*it) ? dropped : kept).push_back(*it);
  if (!kept.empty()) {
    std::reverse(kept.begin(), kept.end());
    *entries = std::move(kept);
  } else {
    *entries = std::move(dropped);
  }
  // One pass of adjacent swaps moves the entry with the smallest eight-byte address to the end,
  // and the others are not fully sorted. Example: with A<B<C, the order A, C, B becomes C, B, A.
  for (size_t i = 0; i + 1 < entries->size(); ++i) {
    if (memcmp((*entries)[i].address.data(), (*entries)[i + 1].address.data(), 8) < 0)
      std::swap((*entries)[i], (*entries)[i + 1]);
  }
}

std::vector<MacAdapterEntry> ParseIpconfigOutput(const std::wstring& text) {
  std::vector<MacAdapterEntry> entries;
  std::wstring description;
  size_t start = 0;
  while (start <= text.size()) {
    // Lines end at '\r' only, so a '\n' stays at the start of the next line. The substring
    // searches and Trimmed tolerate it.
    const size_t end = text.find(L'\r', start);
    const std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (line.find(L"Description") != std::wstring::npos) {
      const size_t colon = line.find(L':');
      // The latest description applies to every later address line until another description line
      // appears.
      description = colon == std::wstring::npos ? std::wstring() : Trimmed(line.substr(colon + 1));
    } else if (line.find(L"Physical Address") != std::wstring::npos) {
      MacAdapterEntry entry;
      // An address line whose value does not parse adds nothing.
      if (ParsePhysicalAddress(line, &entry.address)) {
        entry.description = description.substr(0, 128);
        entries.push_back(entry);
      }
    }
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return entries;
}

bool CMACReaderEx::Load() {
  entries_.clear();
  std::vector<AdapterRow> rows;
  if (probe_.ReadAdapterTable(&rows)) {
    for (const AdapterRow& row : rows) {
      MacAdapterEntry entry;
      const size_t length = std::min<size_t>(row.address_length, entry.address.size());
      std::copy(row.address.begin(), row.address.begin() + length, entry.address.begin());
      entry.name = AnsiToWide(row.name, 256);
      entry.description = AnsiToWide(row.description, 128);
      entry.type = row.type;
      // An adapter is added once per IP address and at least once, so an adapter with several
      // addresses appears several times.
      for (size_t i = 0; i < std::max<size_t>(row.ip_address_count, 1); ++i) entries_.push_back(entry);
    }
  }
  if (entries_.empty()) {
    for (const LanaAnswer& answer : probe_.QueryNetBiosAdapters()) {
      MacAdapterEntry entry;
      std::copy(answer.mac.begin(), answer.mac.end(), entry.address.begin());
      entries_.push_back(entry);
    }
  }
  std::string output;
  if (entries_.empty() && probe_.RunIpconfigAll(&output)) entries_ = ParseIpconfigOutput(MultiByteToWide(output, CP_ACP));
  // With no entry from any source Load fails, and FilterMacAdapters is not run.
  if (entries_.empty()) return false;
  FilterMacAdapters(&entries_);
  return true;
}
