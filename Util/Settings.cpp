#include "Util/Settings.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "Util/RegistryValue.h"
#include "Util/RegistryWatch.h"

namespace settings {

const Key128 kDefaultProtocolKey = {0x3c, 0x91, 0xe0, 0x7a, 0x5b, 0xd2, 0x4f, 0x18,
                                    0xa6, 0x07, 0x2e, 0xc9, 0xd4, 0x3b, 0x81, 0xf5};
const Key128 kDefaultLogKey = {0x4c, 0x75, 0x6d, 0x6f, 0x2d, 0x6c, 0x6f, 0x67,
                               0x9a, 0x21, 0xe4, 0x07, 0xb3, 0x58, 0xc6, 0x1d};

// The build passes its LUMO_RESOURCE_KEY setting as sixteen byte literals.
const Key128 kDefaultResourceKey = {LUMO_RESOURCE_KEY_BYTES};

namespace {

const wchar_t kProductPath[] = L"SOFTWARE\\Morvane\\Halvix\\Lumo";
const wchar_t kSuitePath[] = L"SOFTWARE\\Morvane\\Halvix";

// No value we read is anywhere near this; anything larger is not ours.
const DWORD kMaxValueBytes = 65536;

SRWLOCK g_redirect_lock = SRWLOCK_INIT;
HKEY g_test_root = nullptr;
std::wstring* g_test_product = nullptr;
std::wstring* g_test_suite = nullptr;

struct Location {
  HKEY root;
  std::wstring path;
  REGSAM view;
};

Location Locate(Scope scope) {
  AcquireSRWLockShared(&g_redirect_lock);
  Location where;
  if (g_test_root) {
    where = {g_test_root, scope == Scope::kProduct ? *g_test_product : *g_test_suite, 0};
  } else {
    where = {HKEY_LOCAL_MACHINE, scope == Scope::kProduct ? kProductPath : kSuitePath, kSharedMachineView};
  }
  ReleaseSRWLockShared(&g_redirect_lock);
  return where;
}

// Reads one value's type and bytes; false when the key or value is missing or too large.
bool ReadRaw(Scope scope, const wchar_t* name, DWORD* type, std::vector<BYTE>* data) {
  if (!name) return false;
  const Location where = Locate(scope);
  return ReadRegistryValue(where.root, where.path, name, where.view, data, type) && data->size() <= kMaxValueBytes;
}

// The string of a REG_SZ value, without the terminator(s) the value may or may not carry.
bool ReadStringValue(Scope scope, const wchar_t* name, std::wstring* out) {
  if (!name) return false;
  const Location where = Locate(scope);
  return ReadRegistryString(where.root, where.path, name, where.view, out);
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

bool ReadBytes(Scope scope, const wchar_t* name, uint8_t* out, size_t size) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!ReadRaw(scope, name, &type, &data)) return false;
  if (type == REG_BINARY) {
    if (data.size() != size) return false;
    memcpy(out, data.data(), size);
    return true;
  }
  std::wstring text;
  if (type != REG_SZ || !ReadStringValue(scope, name, &text) || text.size() != size * 2) return false;
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  memcpy(out, bytes.data(), size);
  return true;
}

}  // namespace

DWORD ReadDword(Scope scope, const wchar_t* name, DWORD fallback) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!ReadRaw(scope, name, &type, &data) || type != REG_DWORD || data.size() != sizeof(DWORD)) return fallback;
  DWORD value = 0;
  memcpy(&value, data.data(), sizeof value);
  return value;
}

std::wstring ReadString(Scope scope, const wchar_t* name, const std::wstring& fallback) {
  std::wstring value;
  return ReadStringValue(scope, name, &value) ? value : fallback;
}

Key128 ReadKey128(Scope scope, const wchar_t* name, const Key128& fallback) {
  Key128 key;
  return ReadBytes(scope, name, key.data(), key.size()) ? key : fallback;
}

namespace {
std::atomic<unsigned> g_protocol_key_reads{0};
}  // namespace

Key128 ProtocolKey() {
  // Asked for every packet both ways: read once, and again only after the product key changed.
  static CRegistryWatch watch;
  static std::mutex lock;
  static Key128 key = kDefaultProtocolKey;
  const Location where = Locate(Scope::kProduct);
  std::lock_guard<std::mutex> guard(lock);
  if (watch.Changed(where.root, where.path, where.view)) {
    ++g_protocol_key_reads;
    key = ReadKey128(Scope::kProduct, L"ProtocolKey", kDefaultProtocolKey);
  }
  return key;
}

unsigned ProtocolKeyReadsForTesting() { return g_protocol_key_reads.load(); }

Key128 LogKey() { return ReadKey128(Scope::kProduct, L"LogKey", kDefaultLogKey); }

Key128 ResourceKey() { return ReadKey128(Scope::kProduct, L"ResourceKey", kDefaultResourceKey); }

bool EnableLogToView() { return ReadDword(Scope::kSuite, L"EnableLogToView", 0) == 1; }

void RedirectForTesting(HKEY root, const std::wstring& product_path, const std::wstring& suite_path) {
  AcquireSRWLockExclusive(&g_redirect_lock);
  delete g_test_product;
  delete g_test_suite;
  g_test_product = root ? new std::wstring(product_path) : nullptr;
  g_test_suite = root ? new std::wstring(suite_path) : nullptr;
  g_test_root = root;
  ReleaseSRWLockExclusive(&g_redirect_lock);
}

const wchar_t kDefaultMainServerHost[] = L"sync.lumo.morvane.com";
const wchar_t kDefaultHeartbeatServerHost[] = L"heartbeat.lumo.morvane.com";

namespace {
uint16_t ReadServerPort(const wchar_t* name, uint16_t fallback = kDefaultServerPort) {
  const DWORD value = ReadDword(Scope::kProduct, name, fallback);
  return value >= 1 && value <= 65534 ? static_cast<uint16_t>(value) : fallback;
}

// A text value that must not be empty: an empty one counts as missing.
std::wstring ReadNonEmptyString(Scope scope, const wchar_t* name, const wchar_t* fallback) {
  const std::wstring value = ReadString(scope, name, fallback);
  return value.empty() ? std::wstring(fallback) : value;
}
}  // namespace

std::wstring MainServerHost() { return ReadString(Scope::kProduct, L"MainServerHost", kDefaultMainServerHost); }
uint16_t MainServerPort() { return ReadServerPort(L"MainServerPort"); }
std::wstring HeartbeatServerHost() {
  return ReadString(Scope::kProduct, L"HeartbeatServerHost", kDefaultHeartbeatServerHost);
}
uint16_t HeartbeatServerPort() { return ReadServerPort(L"HeartbeatServerPort"); }

const char kDefaultConfigFileKey[] = "{5D0B7E21-93AF-4e61-A7C4-2B98E0F1D3C6}";
const wchar_t kDefaultConfigFileMutexName[] = L"Ntkivm\\{5783Y67Y-2745-36n5-4UGE-8SEO6K5TF5KT}";

std::string ConfigFileKey() {
  static const std::wstring fallback(kDefaultConfigFileKey, kDefaultConfigFileKey + sizeof kDefaultConfigFileKey - 1);
  const std::wstring text = ReadNonEmptyString(Scope::kSuite, L"ConfigFileKey", fallback.c_str());
  // One byte per character: the suite's key is ASCII, and a wider character keeps its low byte.
  std::string key;
  for (wchar_t c : text) key.push_back(static_cast<char>(c & 0xFF));
  return key;
}

std::wstring ConfigFileMutexName() {
  return ReadNonEmptyString(Scope::kSuite, L"ConfigFileMutexName", kDefaultConfigFileMutexName);
}

const wchar_t kDefaultReportServerHost[] = L"report.halvix.morvane.com";

std::wstring ReportServerHost() {
  return ReadNonEmptyString(Scope::kProduct, L"ReportServerHost", kDefaultReportServerHost);
}
uint16_t ReportServerPort() { return ReadServerPort(L"ReportServerPort", kDefaultReportServerPort); }

const wchar_t kDefaultIpcPipeName[] = L"\\\\.\\pipe\\kt_ipc_channel";

std::wstring IpcPipeName() {
  const std::wstring prefix = L"\\\\.\\pipe\\";
  const std::wstring name = ReadString(Scope::kProduct, L"IpcPipeName", kDefaultIpcPipeName);
  const bool local_pipe = name.size() > prefix.size() && name.size() <= 256 &&
                          CompareStringOrdinal(name.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                               static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL &&
                          name.find_first_of(L"\\/", prefix.size()) == std::wstring::npos;
  return local_pipe ? name : kDefaultIpcPipeName;
}

// The stand-ins speak plain HTTP to the development server: without a setting they stay on
// this machine, never sending a password digest or a ticket to a public-looking name.
const wchar_t kDefaultSignOnServerHost[] = L"127.0.0.1";
const wchar_t kDefaultAccountServiceHost[] = L"127.0.0.1";

std::wstring SignOnServerHost() {
  return ReadNonEmptyString(Scope::kSuite, L"SignOnServerHost", kDefaultSignOnServerHost);
}
std::wstring AccountServiceHost() {
  return ReadNonEmptyString(Scope::kSuite, L"AccountServiceHost", kDefaultAccountServiceHost);
}

const wchar_t kDefaultWebLoginSite[] = L"https://passport.morvane.com";

std::wstring WebLoginSite() { return ReadNonEmptyString(Scope::kProduct, L"WebLoginSite", kDefaultWebLoginSite); }

}  // namespace settings
