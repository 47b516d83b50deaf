// Numbers of the storage protocol: commands (packet header), keys (key-value body), server result
// codes (reply status) and transport results (what the client concludes about an exchange).
// The name functions serve log lines and body dumps only; only the numbers travel.
// Every function here is pure and may be called from any thread.
#ifndef NETWORK_PROTOCOLCODES_H_
#define NETWORK_PROTOCOLCODES_H_

namespace DiskNetWork {

// X(number, name) tables: each table is written once and yields the enum and both name texts.
#define LUMO_CMD_TABLE(X)             \
  X(128, CMD_LOGIN_REQ)               \
  X(129, CMD_CREATE_ACCOUNT_REQ)      \
  X(130, CMD_LOGOUT_REQ)              \
  X(134, CMD_DELETE_ACCOUNT_REQ)      \
  X(136, CMD_CONFLICT_QUERY_REQ)      \
  X(138, CMD_COMMIT_FILE_REQ)         \
  X(140, CMD_CREATE_DIR_REQ)          \
  X(142, CMD_DELETE_FILE_REQ)         \
  X(144, CMD_DELETE_DIR_REQ)          \
  X(146, CMD_MOVE_FILE_REQ)           \
  X(148, CMD_MOVE_DIR_REQ)            \
  X(150, CMD_COPY_FILE_REQ)           \
  X(152, CMD_COPY_DIR_REQ)            \
  X(154, CMD_MODIFY_FILE_REQ)         \
  X(156, CMD_MODIFY_DIR_REQ)          \
  X(158, CMD_GET_FILE_INFO_REQ)       \
  X(160, CMD_GET_DIR_INFO_REQ)        \
  X(162, CMD_GET_VERSION_REQ)         \
  X(164, CMD_GET_DIR_LIST_REQ)        \
  X(166, CMD_GET_CHANGE_LIST_REQ)     \
  X(168, CMD_UPLOAD_REQ)              \
  X(170, CMD_CONT_UPDLOAD_REQ)        \
  X(172, CMD_DOWNLOAD_REQ)            \
  X(173, CMD_HEART_BEAT_REQ)          \
  X(174, CMD_NOTIFY_CHANGE_REQ)

// Keys 84 and 91 are not listed, so their names come out as the fallback text. The enumerator
// spelling is also the logged text, since both come from the same entry; renaming an entry changes
// log output but not the numbers on the wire.
#define LUMO_KEY_TABLE(X)            \
  X(17, KEY_UIN)                     \
  X(18, KEY_STATUS)                  \
  X(19, KEY_VERSION)                 \
  X(20, KEY_USER_INFO)               \
  X(21, KEY_PARENT_ID)               \
  X(22, KEY_FILE_ID)                 \
  X(23, KEY_FILE_NAME)               \
  X(24, KEY_FILE_SIZE)               \
  X(25, KEY_FILE_SHA)                \
  X(26, KEY_FILE_MD5)                \
  X(27, KEY_FILE_DOV_KEY)            \
  X(28, KEY_FILE_VERSION)            \
  X(29, KEY_FILE_CTIME)              \
  X(30, KEY_FILE_MTIME)              \
  X(31, KEY_DIR_DOV_KEY)             \
  X(32, KEY_PAR_DIR_DOV_KEY)         \
  X(33, KEY_DIR_ID)                  \
  X(34, KEY_DIR_NAME)                \
  X(35, KEY_DIR_VERSION)             \
  X(36, KEY_DIR_CTIME)               \
  X(37, KEY_DIR_MTIME)               \
  X(38, KEY_PAR_DIR_VERSION)         \
  X(39, KEY_SRC_PAR_DIR_ID)          \
  X(40, KEY_SRC_PAR_DIR_VERSION)     \
  X(41, KEY_DST_PAR_DIR_ID)          \
  X(42, KEY_DST_PAR_DIR_VERSION)     \
  X(43, KEY_SRC_DIR_NEED_UPDATE)     \
  X(44, KEY_DST_DIR_NEED_UPDATE)     \
  X(45, KEY_FILE_ATTRS)              \
  X(46, KEY_DIR_ATTRS)               \
  X(47, KEY_GET_LIST_TYPE)           \
  X(48, KEY_DIR_DIR_LIST)            \
  X(49, KEY_DIR_FILE_LIST)           \
  X(50, KEY_DIR_SHARED)              \
  X(51, KEY_CHANGE_LIST)             \
  X(52, KEY_CONFLICT_QUERY)          \
  X(53, KEY_CONFLICT_GET)            \
  X(54, KEY_CONFLICT_INFORM)         \
  X(55, KEY_CONFLICT_QUERY_TYPE)     \
  X(56, KEY_CONFLICT_RESULT)         \
  X(57, KEY_OP_TYPE)                 \
  X(58, KEY_OP_OBJ)                  \
  X(59, KEY_MAX_FULL_PATH_LEN)       \
  X(60, KEY_MAX_FILE_NAME_LEN)       \
  X(61, KEY_MAX_PATH_DEPTH)          \
  X(62, KEY_RETRY_TIME_TIME)         \
  X(63, KEY_OP_RETRY_TIME_SLICE)     \
  X(64, KEY_OP_RETRY_TIME_TIME)      \
  X(65, KEY_MAX_PARALL_TASK)         \
  X(66, KEY_MAX_TASK)                \
  X(67, KEY_MAX_GETLIST_THREAD)      \
  X(68, KEY_GETLIST_TIME_SLICE)      \
  X(69, KEY_UPLOAD_FILE_UNIT)        \
  X(70, KEY_RETRY_TIME_SLICE)        \
  X(71, KEY_USER_CREATE_TIME)        \
  X(72, KEY_USER_MODIFY_TIME)        \
  X(73, KEY_LAST_LOGIN_TIME)         \
  X(74, KEY_ROOT_DIR_ID)             \
  X(75, KEY_INDEX_CNT)               \
  X(76, KEY_TOTAL_SPACE)             \
  X(77, KEY_USED_SPACE)              \
  X(78, KEY_MAX_INDEX)               \
  X(79, KEY_MAX_INDEX_PE_RDIR)       \
  X(80, KEY_MAX_FILE_SIZE)           \
  X(81, KEY_UPLOAD_KEY)              \
  X(82, KEY_UPLOAD_SERVER_ADDR)      \
  X(83, KEY_UPLOAD_SERVER_PORT)      \
  X(85, KEY_DOWNLOAD_URL)            \
  X(86, KEY_DOWNLOAD_COOKIE_NAME)    \
  X(87, KEY_DOWNLOAD_COOKIE)         \
  X(88, KEY_DOWNLOAD_SERVER_ADDR)    \
  X(89, KEY_DWONLOAD_SERVER_PORT)    \
  X(90, KEY_COMMIT_TYPE)             \
  X(92, KEY_CLIENT_VERSION)          \
  X(93, KEY_SPACE_FREED)             \
  X(94, KEY_DEL_FILEDIR_NUM)         \
  X(95, KEY_ATTR_KEY)                \
  X(96, KEY_ATTR_VALUE)              \
  X(97, KEY_DIR_NEED_UPDATE)         \
  X(98, KEY_FILE_MD5_2)              \
  X(99, KEY_FILE_SHA1_2)             \
  X(100, KEY_FILE_DOV_KEY_2)         \
  X(101, KEY_DIR_DOV_KEY_2)          \
  X(102, KEY_PAR_DIR_DOV_KEY_2)      \
  X(103, KEY_ZRSD_USER_DIR)          \
  X(104, KEY_ZRSD_USER_INFO)         \
  X(105, KEY_ZRSD_DIR_FILE_LIST)     \
  X(106, KEY_HEARTBEAT_SLICE_TIME)

// The codes fall in three runs, 0 to 5, 18 to 31 and 210 to 221; any number between, such as 6 or
// 209, gets the fallback name.
#define LUMO_SERVER_ERROR_TABLE(X)              \
  X(0, ERR_OK)                                  \
  X(1, ERR_AUTH_FAIL)                           \
  X(2, ERR_GET_KEY_FAIL)                        \
  X(3, ERR_USER_NOT_EXISTS)                     \
  X(4, ERR_ACCOUNT_ALREADY_EXISTS)              \
  X(5, ERR_DEL_ACCOUNT_FAIL)                    \
  X(18, ERR_OTHER)                              \
  X(19, ERR_FILE_VERSION_WRONG)                 \
  X(20, ERR_FILE_CONFLICT)                      \
  X(21, ERR_DOV_FAIL)                           \
  X(22, ERR_LOGIN_SVR_FAIL)                     \
  X(23, ERR_CMD_SVR_FAIL)                       \
  X(24, ERR_INDEX_SVR_FAIL)                     \
  X(25, ERR_DOV_SVR_FAIL)                       \
  X(26, ERR_CONT_UPLOAD_COMPELET)               \
  X(27, ERR_UIN_NO_PERM)                        \
  X(28, ERR_DIR_NAME_NULL)                      \
  X(29, ERR_FILE_NAME_NULL)                     \
  X(30, ERR_HEARTBEAT_SVR_FAIL)                 \
  X(31, ERR_NEED_LOAD_FROM_ZRSD)                \
  X(210, ERR_EXIST_DIR_ID)                      \
  X(211, ERR_EXIST_DIR_NAME)                    \
  X(212, ERR_EXIST_FILE_NAME)                   \
  X(213, ERR_NOT_EXIST_DIR_ID)                  \
  X(214, ERR_EXCEED_MAXIMUM_DIR_NUM_LIMIT)      \
  X(215, ERR_EXCEED_MAXIMUM_DIR_DEPTH_LIMIT)    \
  X(216, ERR_EXCEED_MAXIMUM_SUB_NODES_LIMIT)    \
  X(217, ERR_NOT_EXIST_FILE_ID)                 \
  X(218, ERR_EXCEED_MAXIMUM_USABLE_SPACE)       \
  X(219, ERR_EXIST_FILE_ID)                     \
  X(220, ERR_NOT_EXIST_DIR_NAME)                \
  X(221, ERR_NOT_EXIST_FILE_NAME)

// Fifteen codes from 0 to 14 and one at 200; 15 to 199 have no name.
#define LUMO_NET_ERROR_TABLE(X)         \
  X(0, NET_OK)                          \
  X(1, NET_HTTP_NO_BODY)                \
  X(2, NET_HTTP_BIZHEADER_ERROR)        \
  X(3, NET_PACKET_SERIALIZE_ERROR)      \
  X(4, NET_PACKET_DESERIALIZE_ERROR)    \
  X(5, NET_HTTP_ERROR)                  \
  X(6, NET_ERROR)                       \
  X(7, NET_SERVER_TIMEOUT)              \
  X(8, NET_SERVER_CLOSE)                \
  X(9, NET_ACCESS_DENIED)               \
  X(10, NET_USER_CLOSED)                \
  X(11, NET_PACKET_CHECK_ERROR)         \
  X(12, NET_PACKET_SEND_ERROR)          \
  X(13, NET_CONN_INVALID_ERROR)         \
  X(14, NET_TRANSFER_ERROR)             \
  X(200, NET_SERVER_OK)

// Turns each entry into "name = number,"; the comma after the last one is allowed in an enum, and
// the macro is undefined right after the four enums so the name is free again.
#define LUMO_ENUM_ENTRY(number, name) name = number,

// The enums are unscoped and share the DiskNetWork namespace, so every name must be unique across
// all four tables; ERR_OK and NET_OK both stand for 0 yet differ in name.
enum CmdType { LUMO_CMD_TABLE(LUMO_ENUM_ENTRY) };
enum KeyType { LUMO_KEY_TABLE(LUMO_ENUM_ENTRY) };
enum ServerErrorCode { LUMO_SERVER_ERROR_TABLE(LUMO_ENUM_ENTRY) };
enum NetErrorCode { LUMO_NET_ERROR_TABLE(LUMO_ENUM_ENTRY) };

#undef LUMO_ENUM_ENTRY

// Result of a command call when the client is not connected (not a NET code).
const unsigned char kNotConnected = 255;

// Name of a number, or the fixed fallback text for an unlisted one. The texts live for the
// whole run; nothing allocates.
const char* CmdTypeName(int id);            // fallback "Invalid Cmd Types!\n"
const char* KeyName(int key);               // fallback "UnknownKey"
// Takes unsigned, so a negative value converted from a signed field becomes a large number and
// gets the fallback.
const char* ServerErrorName(unsigned code); // fallback "Invalid Server Error Code"
const char* NetErrorName(unsigned code);    // fallback "Unknown Net Error Code!"

// The same texts as wide strings, for the wide log lines.
const wchar_t* CmdTypeNameW(int id);
// Each returns a wide literal built from the same table entry as the narrow function, with the
// same fallbacks.
const wchar_t* KeyNameW(int key);
const wchar_t* ServerErrorNameW(unsigned code);
const wchar_t* NetErrorNameW(unsigned code);

}  // namespace DiskNetWork

#endif  // NETWORK_PROTOCOLCODES_H_
