// Readable dumps of key-value records and result sets, for the log. Keys print with their KEY_*
// name; credentials (KEY_UPLOAD_KEY, KEY_DOWNLOAD_URL, KEY_DOWNLOAD_COOKIE,
// KEY_DOWNLOAD_COOKIE_NAME, KEY_FILE_DOV_KEY) print their type and length only. Nested lists
// print beneath their pair, one tab deeper, down to a fixed depth. Pure; any thread.
#ifndef NETWORK_KEYVALUEDUMP_H_
#define NETWORK_KEYVALUEDUMP_H_

#include <string>

#include "network/codec/KVResultSet.h"
#include "network/codec/KeyValue.h"

namespace svrlib {

// Whether a key's value is a credential that never goes to the log.
bool IsSecretKey(int key);

// The text of one value: numbers in decimal, digests and buffers in upper-case hexadecimal (at
// most 10236 characters), strings as text (control characters shown as '.'), nothing for the
// other types.
std::string DumpValueText(const KVValue& value);

std::string DumpKeyValue(const CKeyValue<unsigned short>& record);
std::string DumpKeyValue(const CKeyValue<std::string>& record);
std::string DumpResultSet(const KVResultSet<unsigned short>& set);
std::string DumpResultSet(const KVResultSet<std::string>& set);

}  // namespace svrlib

#endif  // NETWORK_KEYVALUEDUMP_H_
