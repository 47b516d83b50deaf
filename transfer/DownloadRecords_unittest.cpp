#include "transfer/DownloadRecords.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Util/CodePage.h"
#include "transfer/TransferHelpers.h"
#include "transfer/VantleInterfaces.h"

namespace DiskTransfer {
namespace Download {
namespace {

template <class T>
uint32_t U32At(const T& block, size_t offset) {
  uint32_t v;
  memcpy(&v, reinterpret_cast<const uint8_t*>(&block) + offset, 4);
  return v;
}
template <class T>
uint16_t U16At(const T& block, size_t offset) {
  uint16_t v;
  memcpy(&v, reinterpret_cast<const uint8_t*>(&block) + offset, 2);
  return v;
}
template <class T>
uint8_t U8At(const T& block, size_t offset) {
  return reinterpret_cast<const uint8_t*>(&block)[offset];
}
template <class T>
std::string TextAt(const T& block, size_t offset) {
  return std::string(reinterpret_cast<const char*>(&block) + offset);
}

TEST(DownloadRecordsTest, BlankRequest) {
  DownloadRequest r;
  InitBlankRequest(&r);
  EXPECT_EQ(5u, U32At(r, 12560));
  EXPECT_EQ(5u, U32At(r, 12564));
  EXPECT_EQ(32u, U32At(r, 12568));
  EXPECT_EQ(1, U8At(r, 12649));
  EXPECT_EQ(1, U8At(r, 12660));
  EXPECT_EQ(0xFFFFFFFFu, U32At(r, 12661));
}

TEST(DownloadRecordsTest, RequestGoldenOffsets) {
  DownloadTaskRecord record;
  record.url = L"http://127.0.0.1/dov_handler/AB/x";
  record.localPath = L"C:\\c\\AB_01";
  record.text2 = L"two";
  record.text3 = L"dovcookie=9";
  record.fileSize = 0x0000000500000007ull;
  record.taskId = 42;
  for (int i = 0; i < 20; ++i) record.digest[i] = static_cast<uint8_t>(i + 1);
  DownloadRequest r;
  FillRequest(record, 0x6B2F91D4, &r);
  EXPECT_EQ(42u, U32At(r, 0));
  EXPECT_EQ("http://127.0.0.1/dov_handler/AB/x", TextAt(r, 4));
  EXPECT_EQ("C:\\c\\AB_01", TextAt(r, 4104));
  EXPECT_EQ("two", TextAt(r, 4364));
  EXPECT_EQ("dovcookie=9", TextAt(r, 8464));
  EXPECT_EQ(2u, U32At(r, 12560));
  EXPECT_EQ(5u, U32At(r, 12564));
  EXPECT_EQ(32u, U32At(r, 12568));
  EXPECT_EQ(0, U8At(r, 12648));  // high word set: not small
  EXPECT_EQ(1, U8At(r, 12649));
  EXPECT_EQ(1, U8At(r, 12650));
  EXPECT_EQ(0, U8At(r, 12651));
  EXPECT_EQ(1, U8At(r, 12660));
  EXPECT_EQ(0u, U32At(r, 12661));
  EXPECT_EQ(0x6B2F91D4u, U32At(r, 12665));
  EXPECT_EQ(7u, U32At(r, 12677));
  EXPECT_EQ(5u, U32At(r, 12681));
  EXPECT_EQ(1, U8At(r, 12685));
  EXPECT_EQ(20, U8At(r, 12704));
  for (size_t i = 12705; i < sizeof(r); ++i) ASSERT_EQ(0, U8At(r, i)) << i;
}

TEST(DownloadRecordsTest, RequestSmallFileMark) {
  const struct {
    uint64_t size;
    uint8_t recordMark;
    uint8_t expected;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {204799, 0, 1}, {204800, 0, 0}, {204800, 1, 1}, {0x100000001ull, 0, 0}};
  for (const auto& c : cases) {
    DownloadTaskRecord record;
    record.fileSize = c.size;
    record.smallFile = c.recordMark;
    EXPECT_EQ(c.expected, RequestSmallFileMark(record)) << c.size;
  }
}

TEST(DownloadRecordsTest, LongTextsAreCutAndTerminated) {
  DownloadTaskRecord record;
  record.localPath = std::wstring(400, L'p');
  DownloadRequest r;
  FillRequest(record, 1, &r);
  EXPECT_EQ(259u, TextAt(r, 4104).size());
  EXPECT_EQ(0, U8At(r, 4364));  // the next field is untouched
}

TEST(DownloadRecordsTest, ALocalPathOutsideTheCodePageStillNamesItsFolder) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"同步文件夹-" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  DownloadTaskRecord record;
  record.localPath = folder + L"\\0A1B2C.dat";
  DownloadRequest request;
  FillRequest(record, 1, &request);
  const std::wstring passed = MultiByteToWide(ReadField(request.localPath, sizeof(request.localPath)), CP_ACP);
  // Whatever form it takes, the file made through the narrow path lands in the folder.
  HANDLE file = CreateFileW(passed.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, file) << "the folder is lost in the narrow path";
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  EXPECT_TRUE(DeleteFileW(record.localPath.c_str()));
  RemoveDirectoryW(folder.c_str());
}

TEST(DownloadRecordsTest, ProxyBlockOffsets) {
  ProxyInfo proxy;
  proxy.type = 2;
  proxy.host = L"proxy.example";
  proxy.port = 8080;
  proxy.user = L"u";
  proxy.password = L"p";
  proxy.extra = L"x";
  ProxyBlock b;
  FillProxyBlock(proxy, &b);
  EXPECT_EQ(2u, U32At(b, 0));
  EXPECT_EQ("proxy.example", TextAt(b, 4));
  EXPECT_EQ(8080, U16At(b, 4104));
  EXPECT_EQ("u", TextAt(b, 4106));
  EXPECT_EQ("p", TextAt(b, 4138));
  EXPECT_EQ("x", TextAt(b, 4170));
}

class NullCallback : public Ferrow::DlCallBack {
 public:
  HRESULT OnDownloadEvent(int, uint32_t, void*) override { return S_OK; }
};

TEST(DownloadRecordsTest, StartupBlockOffsets) {
  NullCallback callback;
  StartupBlock b;
  FillStartupBlock(&callback, 1234, 5678, &b);
  EXPECT_EQ(5099, U16At(b, 4));
  EXPECT_EQ(10u, U32At(b, 6));
  EXPECT_EQ(1500u, U32At(b, 10));
  EXPECT_EQ(4u, U32At(b, 14));
  EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&callback)), U32At(b, 18));
  EXPECT_EQ(4096u, U32At(b, 22));
  EXPECT_EQ(8000 + 678, U16At(b, 558));
  EXPECT_EQ(30000 + 234, U16At(b, 564));
  const struct {
    size_t offset;
    uint16_t port;
  } endpoints[] = {{566, 8000}, {824, 443}, {1083, 8000}, {1341, 8000}, {1599, 80},
                   {1857, 8000}, {2117, 443}, {2375, 443}, {2633, 443}};
  for (const auto& e : endpoints) {
    EXPECT_FALSE(TextAt(b, e.offset).empty()) << e.offset;
    EXPECT_EQ(e.port, U16At(b, e.offset + 256)) << e.offset;
  }
  EXPECT_EQ(443, U16At(b, 1857 + 258));
  EXPECT_EQ(TextAt(b, 1341), TextAt(b, 1599));
  EXPECT_EQ(16u, U32At(b, 2908));
  EXPECT_EQ(16u, U32At(b, 2912));
  EXPECT_EQ(&callback, StartupBlockCallback(b));
}

TEST(DownloadRecordsTest, SettingsAndRegistrationBlocks) {
  SettingsBlock s;
  FillSettingsBlock(&s);
  EXPECT_EQ(10u, U32At(s, 0));
  EXPECT_EQ(5000u, U32At(s, 4));
  EXPECT_EQ(5u, U32At(s, 8));
  EXPECT_EQ(30u, U32At(s, 12));
  RegistrationBlock r;
  FillRegistrationBlock(77, 0x6B2F91D4, &r);
  EXPECT_EQ(77u, U32At(r, 0));
  EXPECT_EQ(0x6B2F91D4u, U32At(r, 4));
  EXPECT_EQ(0, U8At(r, 135));
}

}  // namespace
}  // namespace Download
}  // namespace DiskTransfer
