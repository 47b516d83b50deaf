// Names that come from the server become path components of the sync folder. This is the one
// check they pass at the response edge before anything stores or joins them. Pure; any thread.
#ifndef NETWORK_NAMEVALIDATOR_H_
#define NETWORK_NAMEVALIDATOR_H_

#include <string>

namespace DiskNetWork {

// The longest name one path component may have, in UTF-16 units.
constexpr size_t kMaxServerNameUnits = 255;

// False for a name that is empty, "." or "..", longer than kMaxServerNameUnits, holds one of
// \ / : * ? " < > | or a control character, ends in a dot or a space, or is a reserved device
// name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, in any case, with or without an extension).
bool IsValidServerName(const std::wstring& name);

// True when `bytes` are well-formed UTF-8: no stray or missing continuation byte, no overlong
// form, no surrogate, nothing above U+10FFFF. A name that is not would only be decoded with
// replacement characters, which is not the server's name.
bool IsWellFormedUtf8(const std::string& bytes);

}  // namespace DiskNetWork

#endif  // NETWORK_NAMEVALIDATOR_H_
