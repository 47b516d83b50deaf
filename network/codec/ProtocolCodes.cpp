/*
 * Turns protocol numbers into their names for logs by expanding each X table from the header into
 * the case labels of a switch, once for narrow and once for wide text. An unlisted number falls to
 * the default branch and gets a fixed text that lives for the whole run, so callers never free the
 * result or check it for null.
 */
#include "network/codec/ProtocolCodes.h"

namespace DiskNetWork {

namespace {

// Each table entry becomes a case returning its name as a literal; two entries with the same
// number would fail to compile as duplicate case labels.
#define LUMO_NAME_CASE(number, name) \
  case number:                       \
    return #name;
// Stringizes the name and pastes the L prefix onto that literal, so CMD_LOGIN_REQ becomes
// L"CMD_LOGIN_REQ".
#define LUMO_WIDE_NAME_CASE(number, name) \
  case number:                            \
    return L## #name;

// The trailing newline is part of the fallback text, and the tests expect it.
const char kInvalidCmd[] = "Invalid Cmd Types!\n";
const char kUnknownKey[] = "UnknownKey";
const char kInvalidServerError[] = "Invalid Server Error Code";
const char kUnknownNetError[] = "Unknown Net Error Code!";

const wchar_t kInvalidCmdW[] = L"Invalid Cmd Types!\n";
const wchar_t kUnknownKeyW[] = L"UnknownKey";
const wchar_t kInvalidServerErrorW[] = L"Invalid Server Error Code";
const wchar_t kUnknownNetErrorW[] = L"Unknown Net Error Code!";

}  // namespace

// Negative ids and ids that fall between listed commands both reach the default.
const char* CmdTypeName(int id) {
  switch (id) {
    LUMO_CMD_TABLE(LUMO_NAME_CASE)
    default:
      return kInvalidCmd;
  }
}

const char* KeyName(int key) {
  switch (key) {
    LUMO_KEY_TABLE(LUMO_NAME_CASE)
    default:
      return kUnknownKey;
  }
}

const char* ServerErrorName(unsigned code) {
  switch (code) {
    LUMO_SERVER_ERROR_TABLE(LUMO_NAME_CASE)
    default:
      return kInvalidServerError;
  }
}

const char* NetErrorName(unsigned code) {
  switch (code) {
    LUMO_NET_ERROR_TABLE(LUMO_NAME_CASE)
    default:
      return kUnknownNetError;
  }
}

const wchar_t* CmdTypeNameW(int id) {
  switch (id) {
    LUMO_CMD_TABLE(LUMO_WIDE_NAME_CASE)
    default:
      return kInvalidCmdW;
  }
}

const wchar_t* KeyNameW(int key) {
  switch (key) {
    LUMO_KEY_TABLE(LUMO_WIDE_NAME_CASE)
    default:
      return kUnknownKeyW;
  }
}

const wchar_t* ServerErrorNameW(unsigned code) {
  switch (code) {
    LUMO_SERVER_ERROR_TABLE(LUMO_WIDE_NAME_CASE)
    default:
      return kInvalidServerErrorW;
  }
}

const wchar_t* NetErrorNameW(unsigned code) {
  switch (code) {
    LUMO_NET_ERROR_TABLE(LUMO_WIDE_NAME_CASE)
    default:
      return kUnknownNetErrorW;
  }
}

}  // namespace DiskNetWork
