#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Values that used to be built into the program and that a deployment may now override in the
// registry. Every getter falls back to the built-in default when the value is missing, has the
// wrong type or is malformed, and reads the registry on each call (any thread, no cache), with
// one exception: ProtocolKey, which is asked for every packet, is read once and read again only
// after something under the product key changed (a registry watch tells) or the keys were
// redirected. Callers that need a value often keep their own copy.
//
// Values live under HKEY_LOCAL_MACHINE, read through the 64-bit registry view, so that the 32-bit
// program and the 64-bit shell extension see the same values on a 64-bit Windows.
namespace settings {

enum class Scope {
  kProduct,  // "SOFTWARE\Morvane\Halvix\Lumo": Lumo's own values
  kSuite,    // "SOFTWARE\Morvane\Halvix": values shared with the suite's other programs
};

using Key128 = std::array<uint8_t, 16>;

// Typed getters by value name. A DWORD must be REG_DWORD; a string REG_SZ (at most 32767
// characters); bytes either REG_BINARY of exactly the asked size or REG_SZ with twice that many
// hex digits.
DWORD ReadDword(Scope scope, const wchar_t* name, DWORD fallback);
std::wstring ReadString(Scope scope, const wchar_t* name, const std::wstring& fallback);
Key128 ReadKey128(Scope scope, const wchar_t* name, const Key128& fallback);

// The settings themselves: one function per value, so each value has exactly one reader.

// Key of the storage protocol's body cipher ("ProtocolKey"). The development storage server
// must use the same value. Kept between calls as the header says.
Key128 ProtocolKey();
// How many times ProtocolKey has read the registry (tests of the rule above).
unsigned ProtocolKeyReadsForTesting();
extern const Key128 kDefaultProtocolKey;

// Key that enciphers log records in the log viewer's ring ("LogKey"); the viewer needs the same.
Key128 LogKey();
extern const Key128 kDefaultLogKey;

// Key that enciphers the program's resource package ("ResourceKey"). The package only holds
// layouts, texts and pictures that ship openly with the program: the cipher keeps them from
// being edited casually, it protects no secret. The built-in value is the build setting
// LUMO_RESOURCE_KEY, which also enciphers the package the build makes.
Key128 ResourceKey();
extern const Key128 kDefaultResourceKey;

// The suite's switch "EnableLogToView": 1 sends log lines to the viewer's window instead of
// its shared-memory ring.
bool EnableLogToView();

// Test seam: points both scopes at other keys (under another root) until called again with a
// null root, which restores the real keys. Called by tests on their main thread only.
void RedirectForTesting(HKEY root, const std::wstring& product_path, const std::wstring& suite_path);

// Endpoints of the storage service. A host text may carry its own port ("127.0.0.1:18080"),
// which then wins over the port value. An empty heartbeat host switches the heartbeat off.
// Ports outside 1..65534 fall back to the built-in 80.
std::wstring MainServerHost();       // "MainServerHost"
uint16_t MainServerPort();           // "MainServerPort"
std::wstring HeartbeatServerHost();  // "HeartbeatServerHost"
uint16_t HeartbeatServerPort();      // "HeartbeatServerPort"
extern const wchar_t kDefaultMainServerHost[];
extern const wchar_t kDefaultHeartbeatServerHost[];
const uint16_t kDefaultServerPort = 80;

// The suite's shared configuration file "KTConfig.dat". The file format is shared with the
// suite's other programs, so both values are suite values.
// Key of the RC4-style cipher over every stream ("ConfigFileKey", text; each character one byte,
// as the suite passes it). An empty value falls back to the built-in key.
std::string ConfigFileKey();
extern const char kDefaultConfigFileKey[];
// Name of the mutex that serialises the suite's access to the file ("ConfigFileMutexName"). An
// empty value falls back to the built-in name.
std::wstring ConfigFileMutexName();
extern const wchar_t kDefaultConfigFileMutexName[];

// The report server that the statistics reports are handed to ("ReportServerHost",
// "ReportServerPort"; ports outside 1..65534 fall back to the built-in 443).
std::wstring ReportServerHost();
uint16_t ReportServerPort();
extern const wchar_t kDefaultReportServerHost[];
const uint16_t kDefaultReportServerPort = 443;
// The suite's sign-on service and account service, where our stand-ins for the suite's login
// control and network-manager library send their requests: "host" or "host:port" (port 80
// when none is given). Suite values, as the components they serve belong to the suite.
std::wstring SignOnServerHost();       // "SignOnServerHost"
std::wstring AccountServiceHost();     // "AccountServiceHost"
extern const wchar_t kDefaultSignOnServerHost[];
extern const wchar_t kDefaultAccountServiceHost[];

// The named pipe of the suite's hub ("IpcPipeName"). Only a local pipe name ("\\.\pipe\" and a
// name without further separators) is taken; anything else falls back to the built-in name.
std::wstring IpcPipeName();
extern const wchar_t kDefaultIpcPipeName[];

// The maker's web-login site whose pages the windows open (help, feedback, space, sign-up):
// scheme and host, optionally with a port ("WebLoginSite", "https://passport.morvane.com").
std::wstring WebLoginSite();
extern const wchar_t kDefaultWebLoginSite[];

}  // namespace settings
