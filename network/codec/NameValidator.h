// Names that come from the server become path components of the sync folder. This is the one
// check they pass at the response edge before anything stores or joins them. Pure; any thread.
#ifndef NETWORK_NAMEVALIDATOR_H_
#define NETWORK_NAMEVALIDATOR_H_

#include <string>

namespace DiskNetWork {

// False for a name that is empty, "." or "..", holds one of \ / : * ? " < > | or a control
// character, ends in a dot or a space, or is a reserved device name (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, in any case, with or without an extension).
bool IsValidServerName(const std::wstring& name);

}  // namespace DiskNetWork

#endif  // NETWORK_NAMEVALIDATOR_H_
