/*
 * Tests the request and response messages against the wire format. For requests, each sample from
 * MessageSamples is written with WriteTo and packed, and its bytes are compared with a record
 * built here by a small independent encoder (Entry, Record, Attributes). For responses, a body is
 * filled as the server would, packed and unpacked through Reply, and read with ReadFrom. These
 * tests check which fields land, where reading stops on a missing or mistyped key, when a list is
 * malformed, which names are refused and how credential byte strings are bounded. The last test
 * covers the UTF-8 round trip of the access helpers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "network/codec/KeyValueAccess.h"
#include "network/codec/ProtocolCodes.h"
#include "network/codec/RequestMessages.h"
#include "network/codec/ResponseMessages.h"
#include "network/testing/MessageSamples.h"

namespace {
namespace messages_test {

using namespace DiskNetWork;
typedef std::vector<uint8_t> Bytes;

// ---- an encoder written from the wire format alone, for the expected bytes ----

struct Entry {
  // The key, the type code, and the data bytes already in wire order; Record adds the entry
  // header.
  uint16_t key;
  uint8_t type;
  Bytes data;
};

Bytes Le(uint64_t v, int width) {
  Bytes out;
  // Low byte first, as numeric data is packed.
  for (int i = 0; i < width; ++i) out.push_back(uint8_t(v >> (8 * i)));
  return out;
}
// Type codes 2, 6 and 8 are the uchar, uint and ullong codes of the codec tests.
Entry U8(uint16_t k, uint8_t v) { return {k, 2, Le(v, 1)}; }
Entry U32(uint16_t k, uint32_t v) { return {k, 6, Le(v, 4)}; }
Entry U64(uint16_t k, uint64_t v) { return {k, 8, Le(v, 8)}; }
Entry Text(uint16_t k, const std::string& utf8) {
  Bytes data(utf8.begin(), utf8.end());
  // The terminator is part of the value, so the length counts it.
  data.push_back(0);
  return {k, 13, data};
}
Entry Digest(uint16_t k, uint8_t type, size_t n, uint8_t seed) {
  Bytes data(n);
  // The bytes run seed, seed + 1, and so on, so each digest in a record differs; the caller picks
  // the type and length n (16 or 20).
  for (size_t i = 0; i < n; ++i) data[i] = uint8_t(seed + i);
  return {k, type, data};
}

void Be(Bytes* out, uint64_t v, int width) {
  // Most significant byte first, for the count, keys and lengths.
  for (int i = width - 1; i >= 0; --i) out->push_back(uint8_t(v >> (8 * i)));
}

Bytes Record(const std::vector<Entry>& entries) {
  Bytes out;
  Be(&out, entries.size(), 4);
  for (size_t i = 0; i < entries.size(); ++i) {
    // The codec packs entries in key order, so an expected list out of order could never match.
    if (i > 0) {
      EXPECT_LT(entries[i - 1].key, entries[i].key) << "expected entries must be in key order";
    }
    const Entry& e = entries[i];
    Be(&out, e.key, 2);
    out.push_back(e.type);
    // Every entry's flag byte is 1, as the setters store it.
    out.push_back(1);
    // Types 2, 6, 8, 11 and 12 are fixed-size and carry no length; all others get a 4-byte length.
    if (!(e.type == 2 || e.type == 6 || e.type == 8 || e.type == 11 || e.type == 12)) Be(&out, e.data.size(), 4);
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  return out;
}

// The attribute list: one row per {key, value}, both texts, under columns 95 and 96.
Entry Attributes(uint16_t k, const std::vector<std::pair<std::string, std::string> >& rows) {
  // Header first: the row count and a column count of 2, then for each column its key and the
  // fixed definition bytes 13, 1, 0, 0, 0, 0; each row follows as a whole record of the two texts.
  Bytes data;
  Be(&data, rows.size(), 4);
  Be(&data, 2, 4);
  for (uint16_t column : {95, 96}) {
    Be(&data, column, 2);
    const Bytes def = {13, 1, 0, 0, 0, 0};
    data.insert(data.end(), def.begin(), def.end());
  }
  for (const auto& row : rows) {
    const Bytes record = Record({Text(95, row.first), Text(96, row.second)});
    data.insert(data.end(), record.begin(), record.end());
  }
  // Type 16 is the code this list value carries in the request bytes.
  return {k, 16, data};
}

Bytes Written(const CommonRequest& request) {
  CKeyValueBody body;
  // WriteTo and PackTo failures are reported, but the bytes are still returned for the comparison.
  EXPECT_TRUE(request.WriteTo(body));
  Bytes out;
  EXPECT_TRUE(body.PackTo(&out));
  return out;
}

TEST(RequestMessagesTest, EveryRequestBody) {
  const std::vector<lumo_test::RequestSample> samples = lumo_test::SampleRequests();
  // One expected record per sample, in the order SampleRequests returns them; the trailing
  // comments name each message.
  const std::vector<std::vector<Entry> > expected = {
      {},                                                              // CNULLReq
      {U64(92, 0x1122334455667788ull)},                                // CVersionReq
      {U32(21, 1), U32(22, 0), Text(23, "\xE6\x8A\xA5\xE5\x91\x8A.txt"), U64(24, 0x100000000ull), U64(28, 3),
       Digest(98, 11, 16, 0x10), Digest(99, 12, 20, 0x40)},  // CUpLoadReq
      {U32(21, 2), U32(22, 44), Text(23, "a.bin"), U64(24, 5), Text(27, "dov"), U64(28, 6),
       Digest(99, 12, 20, 0x60)},  // CUpLoadContReq
      {U32(21, 7), U32(22, 8), Text(23, "c.txt"), U64(24, 11), Text(27, "k"), U64(28, 9), U64(38, 10), U8(90, 2),
       Digest(98, 11, 16, 0x80), Digest(99, 12, 20, 0xA0)},  // CUpLoadCommitReq
      {U32(21, 13), U32(22, 12), Text(23, "d"), U64(28, 15), U64(38, 14)},  // CDeleteFileReq
      {U32(21, 16), U32(22, 18), Text(23, "old"), U64(28, 19), U64(38, 17),
       Attributes(45, {{"1", "new.txt"}})},  // CRenameFileReq
      {U32(22, 21), Text(23, "m"), U64(28, 22), U32(39, 20), U64(40, 25), U32(41, 23), U64(42, 24)},  // CMoveFileReq
      {U32(21, 26), Text(34, "dir"), U64(38, 27)},                                                   // CCreateDirReq
      {U32(21, 29), U32(33, 28), Text(34, "gone"), U64(38, 30)},                                     // CDeleteDirReq
      {U32(21, 31), U32(33, 33), Text(34, "nd"), U64(35, 34), U64(38, 32), Attributes(46, {})},      // CRenameDirReq
      {U32(33, 35), Text(34, "md"), U64(35, 41), U64(38, 36), U32(39, 37), U64(40, 38), U32(41, 40),
       U64(42, 39)},                                                   // CMoveDirReq
      {U32(33, 42), Text(34, "root"), U64(35, 43), U8(47, 1)},         // CGetListReq
      {U32(21, 46), U32(22, 44), Text(23, "dl"), U64(38, 45)},         // CDownLoadReq
  };
  // A sample added without an expected record fails here instead of shifting every later
  // comparison.
  ASSERT_EQ(expected.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    // One byte comparison covers key choice, types, order and lengths together.
    EXPECT_EQ(Record(expected[i]), Written(*samples[i].request)) << samples[i].name;
  }
}

// CNULLReq writes no keys, so its body is only the 4-byte zero count.
TEST(RequestMessagesTest, EmptyRecordIsFourZeroBytes) { EXPECT_EQ(Bytes({0, 0, 0, 0}), Written(CNULLReq())); }

// ---- responses ----

// A reply body as it arrives: packed by the server side, parsed from the bytes.
class Reply {
 public:
  // The body is parsed with Unpack rather than UnpackCopy, and bytes_ lives as long as the Reply,
  // so the body reads exactly what the server side packed.
  explicit Reply(CKeyValueBody& server) {
    EXPECT_TRUE(server.PackTo(&bytes_));
    EXPECT_TRUE(body.Unpack(bytes_.data(), uint32_t(bytes_.size()), nullptr));
  }
  CKeyValueBody body;

 private:
  Bytes bytes_;
};

TEST(ResponseMessagesTest, EverySampleReplyReadsCompletely) {
  for (const lumo_test::ReplySample& sample : lumo_test::SampleReplies()) {
    CKeyValueBody server;
    sample.fill(server);
    Reply reply(server);
    std::unique_ptr<CommResult> response = sample.make();
    // Every sample must read through without a missing key (missing_key 0) and must carry status
    // and UIN.
    EXPECT_TRUE(response->ReadFrom(reply.body)) << sample.name;
    EXPECT_FALSE(response->IsMalformed()) << sample.name;
    EXPECT_EQ(0, response->missing_key()) << sample.name;
    EXPECT_TRUE(response->Has(KEY_STATUS) && response->Has(KEY_UIN)) << sample.name;
    EXPECT_EQ(10001u, response->uin) << sample.name;
  }
}

TEST(ResponseMessagesTest, LoginReplyWithoutPathDepthKeepsWhatCameBefore) {
  CKeyValueBody server;
  lumo_test::FillLogin(server);
  // Status 27 shows that the status was really read.
  server.SetU16(KEY_STATUS, 27);
  CKeyValueBody trimmed;
  for (const auto& entry : server.Entries()) {
    // Copies every entry except the path depth into a fresh body.
    if (entry.first != KEY_MAX_PATH_DEPTH) trimmed.SetValue(entry.first, entry.second.Type(), entry.second.Data(), entry.second.Length());
  }
  Reply reply(trimmed);
  CLogInResult login;
  // Preset so the test can see whether reading reaches this field; 99 stays because reading stops
  // earlier.
  login.upload_file_unit = 99;
  // ReadFrom stops at the missing key and returns false; fields before it are set, and fields
  // after it keep their earlier values.
  EXPECT_FALSE(login.ReadFrom(reply.body));
  EXPECT_EQ(10001u, login.uin);
  EXPECT_EQ(27, login.status);
  EXPECT_EQ(1024, login.max_full_path_len);
  EXPECT_EQ(255, login.max_file_name_len);
  EXPECT_EQ(0, login.max_path_depth);
  EXPECT_EQ(0, login.retry_time_slice);
  EXPECT_EQ(99u, login.upload_file_unit);
  // A missing key is not malformed data.
  EXPECT_FALSE(login.IsMalformed());
  // The response tells which keys came.
  EXPECT_EQ(KEY_MAX_PATH_DEPTH, login.missing_key());
  EXPECT_TRUE(login.Has(KEY_MAX_FILE_NAME_LEN));
  EXPECT_FALSE(login.Has(KEY_MAX_PATH_DEPTH));
  EXPECT_FALSE(login.Has(KEY_MAX_FILE_SIZE));  // present in the reply, but never reached
}

TEST(ResponseMessagesTest, LoginFieldsLandWhereTheyBelong) {
  CKeyValueBody server;
  lumo_test::FillLogin(server);
  Reply reply(server);
  CLogInResult login;
  ASSERT_TRUE(login.ReadFrom(reply.body));
  // Each value checks a different field, so two keys read into the wrong members would show.
  EXPECT_EQ(1024, login.max_full_path_len);
  EXPECT_EQ(9, login.getlist_time_slice);
  EXPECT_EQ(65536u, login.upload_file_unit);
  EXPECT_EQ(103u, login.version);
  EXPECT_EQ(1u, login.root_dir_id);
  EXPECT_EQ(1ull << 40, login.total_space);
  EXPECT_EQ(106u, login.max_index_per_dir);
  EXPECT_EQ(1ull << 32, login.max_file_size);
}

TEST(ResponseMessagesTest, ListingKeepsDirectoriesFirstAndConvertsNames) {
  CKeyValueBody server;
  lumo_test::FillList(server);
  Reply reply(server);
  CGetListResp list;
  ASSERT_TRUE(list.ReadFrom(reply.body));
  EXPECT_TRUE(list.HasLists());
  EXPECT_EQ(12u, list.dir_version);
  // Two directory rows, then one file row: directories come first in entries.
  ASSERT_EQ(3u, list.entries.size());
  EXPECT_TRUE(list.entries[0].is_dir);
  EXPECT_EQ(L"docs", list.entries[0].name);
  EXPECT_EQ(2002u, list.entries[0].version);
  // The UTF-8 name arrives as wide text.
  EXPECT_EQ(L"\x7167\x7247", list.entries[1].name);
  const CFileResultSet& file = list.entries[2];
  EXPECT_FALSE(file.is_dir);
  EXPECT_EQ(7u, file.id);
  EXPECT_EQ(L"a.txt", file.name);
  EXPECT_EQ(5007u, file.size);
  EXPECT_EQ(3007u, file.ctime);
  EXPECT_EQ(7, file.md5[0]);
  EXPECT_EQ(8 + 19, file.sha1[19]);
}

TEST(ResponseMessagesTest, ListingWithoutFileListKeepsDirectoryRows) {
  CKeyValueBody server;
  lumo_test::FillList(server);
  CKeyValueBody trimmed;
  for (const auto& entry : server.Entries()) {
    if (entry.first != KEY_DIR_FILE_LIST) trimmed.SetValue(entry.first, entry.second.Type(), entry.second.Data(), entry.second.Length());
  }
  Reply reply(trimmed);
  CGetListResp list;
  // Directory rows read before the missing file list stay; a missing list is not malformed, and
  // only HasLists turns false.
  EXPECT_FALSE(list.ReadFrom(reply.body));
  EXPECT_EQ(2u, list.entries.size());
  EXPECT_FALSE(list.IsMalformed());
  EXPECT_FALSE(list.HasLists());
  EXPECT_EQ(KEY_DIR_FILE_LIST, list.missing_key());
}

TEST(ResponseMessagesTest, ChangeListSaysWhetherItsListCame) {
  CKeyValueBody server;
  lumo_test::FillChangeList(server);
  Reply whole_reply(server);
  CGetChangeListResp whole;
  ASSERT_TRUE(whole.ReadFrom(whole_reply.body));
  // HasList separates a reply whose list came from one that lacked it.
  EXPECT_TRUE(whole.HasList());

  CKeyValueBody trimmed;
  for (const auto& entry : server.Entries()) {
    if (entry.first != KEY_CHANGE_LIST) trimmed.SetValue(entry.first, entry.second.Type(), entry.second.Data(), entry.second.Length());
  }
  Reply trimmed_reply(trimmed);
  CGetChangeListResp without;
  EXPECT_FALSE(without.ReadFrom(trimmed_reply.body));
  EXPECT_FALSE(without.HasList());
  EXPECT_EQ(KEY_CHANGE_LIST, without.missing_key());
  // Keys before the list, such as KEY_VERSION, were still read.
  EXPECT_TRUE(without.Has(KEY_VERSION));
}

// A row without one of its keys cannot be told from a row the server never sent: the list is
// unusable, while the rows before it stay.
TEST(ResponseMessagesTest, ARowWithoutItsKeysMakesTheListMalformed) {
  CKeyValueBody server;
  lumo_test::FillBase(server);
  server.SetU64(KEY_DIR_VERSION, 1);
  svrlib::KVResultSet<unsigned short> dirs;
  lumo_test::AddDirRow(dirs, 2, "first");
  CKeyValueBody& row = dirs.AddRow().Values();
  // This row carries only KEY_DIR_ID, so ReadFrom treats the directory list as malformed.
  row.SetU32(KEY_DIR_ID, 3);  // nothing else
  server.SetNested(KEY_DIR_DIR_LIST, svrlib::KV_RESULTSET, dirs);
  svrlib::KVResultSet<unsigned short> files;
  lumo_test::AddFileRow(files, 50, "f.txt");
  server.SetNested(KEY_DIR_FILE_LIST, svrlib::KV_RESULTSET, files);
  Reply reply(server);
  CGetListResp list;
  EXPECT_FALSE(list.ReadFrom(reply.body));
  EXPECT_TRUE(list.IsMalformed());
  // Only the first row stays, and the file list after the bad directory list adds nothing.
  ASSERT_EQ(1u, list.entries.size());
  EXPECT_EQ(L"first", list.entries[0].name);
}

TEST(ResponseMessagesTest, NamesThatCannotBePathComponentsAreSkipped) {
  CKeyValueBody server;
  lumo_test::FillBase(server);
  server.SetU64(KEY_DIR_VERSION, 1);
  svrlib::KVResultSet<unsigned short> dirs;
  lumo_test::DirListColumns(dirs);
  const char* names[] = {"ok", "..", "a\\b", "CON", "x:y", "good", "trail."};
  // Ids run from 2 to 8 in order, so ".." at index 1 gets id 3.
  for (uint32_t i = 0; i < 7; ++i) lumo_test::AddDirRow(dirs, i + 2, names[i]);
  server.SetNested(KEY_DIR_DIR_LIST, svrlib::KV_RESULTSET, dirs);
  svrlib::KVResultSet<unsigned short> files;
  lumo_test::AddFileRow(files, 50, "../../evil.exe");
  lumo_test::AddFileRow(files, 51, "fine.txt");
  // Longer than one path component may be, and bytes that are not UTF-8 (ISO-8859-1 here).
  const std::string long_name = std::string(252, 'n') + ".txt";
  lumo_test::AddFileRow(files, 52, long_name.c_str());
  // The same name once as a single non-UTF-8 byte and once as UTF-8: the first is refused, the
  // second accepted.
  lumo_test::AddFileRow(files, 53, "\xC4pfel.txt");
  lumo_test::AddFileRow(files, 54, "\xC3\x84pfel.txt");
  server.SetNested(KEY_DIR_FILE_LIST, svrlib::KV_RESULTSET, files);
  Reply reply(server);
  CGetListResp list;
  ASSERT_TRUE(list.ReadFrom(reply.body));
  // Accepted are ok, good, fine.txt and the UTF-8 name; the other five directory names and three
  // file names are refused and counted.
  ASSERT_EQ(4u, list.entries.size());
  EXPECT_EQ(L"ok", list.entries[0].name);
  EXPECT_EQ(L"good", list.entries[1].name);
  EXPECT_EQ(L"fine.txt", list.entries[2].name);
  EXPECT_EQ(L"\x00C4pfel.txt", list.entries[3].name);
  EXPECT_EQ(8u, list.refused_names);
  ASSERT_EQ(8u, list.refused.size());  // named, for the user's notice
  EXPECT_EQ(L"..", list.refused[0].name);
  EXPECT_EQ(3u, list.refused[0].id);
  // The long name is ASCII, so widening each byte gives the expected wide text.
  EXPECT_EQ(std::wstring(long_name.begin(), long_name.end()), list.refused[6].name);
  EXPECT_EQ(L"pfel.txt", list.refused[7].name.substr(1));  // decoded as far as it goes
}

TEST(ResponseMessagesTest, ChangeListExemptsOnlyTheRootFromNameChecks) {
  CKeyValueBody server;
  lumo_test::FillChangeList(server);
  Reply reply(server);
  CGetChangeListResp changes;
  ASSERT_TRUE(changes.ReadFrom(reply.body));
  ASSERT_EQ(3u, changes.entries.size());
  EXPECT_EQ(1u, changes.entries[0].id);
  // The row with id 1 keeps an empty name, the one row exempt from the name check.
  EXPECT_EQ(L"", changes.entries[0].name);
  EXPECT_TRUE(changes.entries[2].is_dir);
  EXPECT_EQ(2u, changes.entries[2].parent_id);
  EXPECT_EQ(23u, changes.entries[2].version);

  CKeyValueBody bad;
  lumo_test::FillBase(bad);
  bad.SetU64(KEY_VERSION, 1);
  svrlib::KVResultSet<unsigned short> list;
  CKeyValueBody& row = list.AddRow().Values();
  row.SetU32(KEY_DIR_ID, 5);
  row.SetU64(KEY_DIR_VERSION, 1);
  row.SetString(KEY_DIR_NAME, "");
  row.SetU32(KEY_PARENT_ID, 1);
  bad.SetNested(KEY_CHANGE_LIST, svrlib::KV_RESULTSET, list);
  Reply bad_reply(bad);
  CGetChangeListResp refused;
  // A refused name drops the row but does not fail the read: the result is true, with no entries
  // and refused_names 1.
  EXPECT_TRUE(refused.ReadFrom(bad_reply.body));
  EXPECT_TRUE(refused.entries.empty());
  EXPECT_EQ(1u, refused.refused_names);
}

TEST(ResponseMessagesTest, PartialListKeepsRowsAndIsMalformed) {
  CKeyValueBody server;
  lumo_test::FillBase(server);
  server.SetU64(KEY_DIR_VERSION, 1);
  svrlib::KVResultSet<unsigned short> dirs;
  for (uint32_t i = 0; i < 3; ++i) lumo_test::AddDirRow(dirs, i + 2, "d");
  Bytes list_bytes;
  {
    const uint8_t* data = nullptr;
    const uint32_t n = dirs.Pack(&data);
    list_bytes.assign(data, data + n);
  }
  // Dropping the last 3 bytes cuts the third row, and SetValue stores the cut list raw so it goes
  // on the wire as is.
  list_bytes.resize(list_bytes.size() - 3);  // the last row is cut short
  server.SetValue(KEY_DIR_DIR_LIST, svrlib::KV_RESULTSET, list_bytes.data(), uint32_t(list_bytes.size()));
  Reply reply(server);
  CGetListResp list;
  EXPECT_FALSE(list.ReadFrom(reply.body));
  // Rows before the cut stay, and the list is malformed.
  EXPECT_EQ(2u, list.entries.size());
  EXPECT_TRUE(list.IsMalformed());
}

// The upload key and the download URL are byte strings; the server may type them as a buffer or
// as a string, whose terminating zero is no part of the value.
enum class ByteStringType { kBuffer, kString };

void SetByteString(CKeyValueBody& body, uint16_t key, const std::string& bytes, ByteStringType type) {
  if (type == ByteStringType::kBuffer) {
    body.SetBuffer(key, bytes.data(), uint32_t(bytes.size()));
  } else {
    // The string form carries a terminator, which the getter drops; the buffer is stored as given.
    std::vector<uint8_t> with_terminator(bytes.begin(), bytes.end());
    with_terminator.push_back(0);
    body.SetValue(key, svrlib::KV_STRING, with_terminator.data(), uint32_t(with_terminator.size()));
  }
}

TEST(ResponseMessagesTest, ByteStringsKeepTheirBytesWhicheverTypeTheyArrive) {
  // The last byte is a real zero: a buffer keeps it, a string's own terminator goes.
  const std::string key("\x01\xAB\x00", 3);
  for (ByteStringType type : {ByteStringType::kBuffer, ByteStringType::kString}) {
    const char* name = type == ByteStringType::kBuffer ? "buffer" : "string";
    CKeyValueBody upload_server;
    lumo_test::FillUpload(upload_server);
    SetByteString(upload_server, KEY_UPLOAD_KEY, key, type);
    Reply upload_reply(upload_server);
    CUpLoadResult upload;
    ASSERT_TRUE(upload.ReadFrom(upload_reply.body)) << name;
    // Both types give the same 3 bytes: the zero inside a buffer is kept, while the terminator
    // added for a string is not.
    EXPECT_EQ(key, std::string(reinterpret_cast<const char*>(upload.upload_key), upload.upload_key_length)) << name;

    CKeyValueBody download_server;
    lumo_test::FillDownload(download_server);
    SetByteString(download_server, KEY_DOWNLOAD_URL, key, type);
    Reply download_reply(download_server);
    CDownLoadResp download;
    ASSERT_TRUE(download.ReadFrom(download_reply.body)) << name;
    EXPECT_EQ(key, std::string(reinterpret_cast<const char*>(download.download_url), download.download_url_length))
        << name;
  }
}

TEST(ResponseMessagesTest, CredentialsAboveTheirArrayAreRefused) {
  // 512 bytes is the longest accepted; 513 and 70000 are refused for both types.
  struct Case {
    size_t length;
    bool ok;
  } cases[] = {{0, true}, {512, true}, {513, false}, {70000, false}};
  for (ByteStringType type : {ByteStringType::kBuffer, ByteStringType::kString}) {
    for (const Case& c : cases) {
      const std::string key(c.length, 'K');
      const std::string name = std::to_string(c.length) + (type == ByteStringType::kBuffer ? " buffer" : " string");
      {
        CKeyValueBody server;
        lumo_test::FillUpload(server);
        SetByteString(server, KEY_UPLOAD_KEY, key, type);
        Reply reply(server);
        CUpLoadResult upload;
        EXPECT_EQ(c.ok, upload.ReadFrom(reply.body)) << name;
        // A refused credential marks the reply malformed and leaves its length at 0, and the port,
        // 8080 in the sample, stays 0.
        EXPECT_EQ(!c.ok, upload.IsMalformed()) << name;
        EXPECT_EQ(c.ok ? c.length : 0u, upload.upload_key_length) << name;
        EXPECT_EQ(c.ok ? 8080 : 0, upload.upload_server_port) << name;
      }
      {
        CKeyValueBody server;
        lumo_test::FillDownload(server);
        SetByteString(server, KEY_DOWNLOAD_URL, key, type);
        Reply reply(server);
        CDownLoadResp download;
        EXPECT_EQ(c.ok, download.ReadFrom(reply.body)) << name;
        EXPECT_EQ(!c.ok, download.IsMalformed()) << name;
        EXPECT_EQ(c.ok ? c.length : 0u, download.download_url_length) << name;
        // The cookie is checked only when the URL fit.
        if (c.ok) {
          EXPECT_EQ(L"cookie-value", download.download_cookie) << name;
        }
      }
    }
  }
}

TEST(ResponseMessagesTest, MoveDirReadsItsAccountLast) {
  CKeyValueBody server;
  lumo_test::FillMoveDir(server);
  CKeyValueBody without_uin;
  for (const auto& entry : server.Entries()) {
    if (entry.first != KEY_UIN) without_uin.SetValue(entry.first, entry.second.Type(), entry.second.Data(), entry.second.Length());
  }
  Reply reply(without_uin);
  CMoveDirResp move;
  // CMoveDirResp reads its own fields before the UIN, so the version and flags land and then the
  // missing UIN stops it with uin at 0.
  EXPECT_FALSE(move.ReadFrom(reply.body));
  EXPECT_EQ(9u, move.dir_version);
  EXPECT_EQ(0u, move.dst_dir_need_update);
  EXPECT_EQ(1u, move.src_dir_need_update);
  EXPECT_EQ(0u, move.uin);

  CMoveFileResp move_file;  // reads its base first, so nothing after the status is read
  EXPECT_FALSE(move_file.ReadFrom(reply.body));
  EXPECT_EQ(0u, move_file.file_version);
}

TEST(ResponseMessagesTest, WrongTypesStopTheReading) {
  CKeyValueBody server;
  lumo_test::FillNotify(server);
  // KEY_VERSION arrives as a string, which the numeric getter refuses.
  server.SetString(KEY_VERSION, "14");
  Reply reply(server);
  CServiceNotify notify;
  EXPECT_FALSE(notify.ReadFrom(reply.body));
  // used_space comes before the version and was read; heartbeat_slice_time comes after and stays
  // 0.
  EXPECT_EQ(1234u, notify.used_space);
  EXPECT_EQ(0u, notify.version);
  EXPECT_EQ(0, notify.heartbeat_slice_time);
}

TEST(KeyValueAccessTest, WideTextTravelsAsUtf8) {
  CKeyValueBody body;
  ASSERT_TRUE(SetReqValue(body, KEY_FILE_NAME, std::wstring(L"\x4E2D\x6587.doc")));
  std::string raw;
  ASSERT_TRUE(GetReqValue(body, KEY_FILE_NAME, raw));
  // SetReqValue stored UTF-8 bytes, which the std::string overload reads back raw.
  EXPECT_EQ("\xE4\xB8\xAD\xE6\x96\x87.doc", raw);
  std::wstring wide;
  ASSERT_TRUE(GetReqValue(body, KEY_FILE_NAME, wide));
  EXPECT_EQ(L"\x4E2D\x6587.doc", wide);
  uint32_t number = 0;
  // Each overload refuses a value of another type or a missing key: a string is not a number,
  // KEY_DIR_NAME was never set, and a string is not a list.
  EXPECT_FALSE(GetReqValue(body, KEY_FILE_NAME, number));
  EXPECT_FALSE(GetReqValue(body, KEY_DIR_NAME, wide));
  svrlib::KVResultSet<unsigned short> set;
  EXPECT_FALSE(GetReqValue(body, KEY_FILE_NAME, set));
}

}  // namespace messages_test
}  // namespace
