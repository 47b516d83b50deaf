// The typed accessors that the request and response messages use on a protocol body (and on the
// rows of its lists). A getter is false when the key is missing or its value does not fit the
// type; the messages stop reading at the first such key. Wide strings travel as UTF-8.
// Stateless; callers own the records.
#ifndef NETWORK_KEYVALUEACCESS_H_
#define NETWORK_KEYVALUEACCESS_H_

#include <cstdint>
#include <string>

#include "network/codec/KVResultSet.h"
#include "network/codec/KeyValue.h"

namespace DiskNetWork {

typedef svrlib::CKeyValue<unsigned short> CKeyValueBody;

bool GetReqValue(const CKeyValueBody& body, unsigned short key, uint8_t& v);
bool GetReqValue(const CKeyValueBody& body, unsigned short key, uint16_t& v);
bool GetReqValue(const CKeyValueBody& body, unsigned short key, uint32_t& v);
bool GetReqValue(const CKeyValueBody& body, unsigned short key, uint64_t& v);
// Bytes of a string or buffer value, one trailing NUL dropped.
bool GetReqValue(const CKeyValueBody& body, unsigned short key, std::string& v);
// A UTF-8 string value as wide text.
bool GetReqValue(const CKeyValueBody& body, unsigned short key, std::wstring& v);
bool GetReqValue(const CKeyValueBody& body, unsigned short key, uint8_t (&md5)[16]);
bool GetReqValue(const CKeyValueBody& body, unsigned short key, uint8_t (&sha1)[20]);
// A ResultSet value unpacked into `set`. The rows view the body's bytes. On a malformed list the
// rows read before the fault stay in `set` and the result is false.
bool GetReqValue(const CKeyValueBody& body, unsigned short key, svrlib::KVResultSet<unsigned short>& set);

void SetReqValue(CKeyValueBody& body, unsigned short key, uint8_t v);
void SetReqValue(CKeyValueBody& body, unsigned short key, uint16_t v);
void SetReqValue(CKeyValueBody& body, unsigned short key, uint32_t v);
void SetReqValue(CKeyValueBody& body, unsigned short key, uint64_t v);
bool SetReqValue(CKeyValueBody& body, unsigned short key, const std::string& v);
// Converted to UTF-8.
bool SetReqValue(CKeyValueBody& body, unsigned short key, const std::wstring& v);
void SetReqValue(CKeyValueBody& body, unsigned short key, const uint8_t (&md5)[16]);
void SetReqValue(CKeyValueBody& body, unsigned short key, const uint8_t (&sha1)[20]);
bool SetReqValue(CKeyValueBody& body, unsigned short key, svrlib::KVResultSet<unsigned short>& set);

}  // namespace DiskNetWork

#endif  // NETWORK_KEYVALUEACCESS_H_
