#include "Util/ProxyInfo.h"

#include <gtest/gtest.h>

#include <wininet.h>

namespace {

TEST(ParseHttpProxyTest, PicksTheHttpEntry) {
  struct Case {
    const wchar_t* text;
    bool ok;
    const wchar_t* host;
    uint32_t port;
  };
  const Case cases[] = {
      {L"proxy.local:8080", true, L"proxy.local", 8080},
      {L"proxy.local", true, L"proxy.local", 80},                      // no ':' -> port 80
      {L"http=h:8080;https=h:8443", true, L"h", 8080},                  // not the host "http=h"
      {L"https=s:8443;http=h:3128", true, L"h", 3128},
      {L"HTTP=h:81 ftp=f:21", true, L"h", 81},
      {L"ftp=f:21;plain:9000", true, L"plain", 9000},
      {L"https=s:8443", false, L"", 0},                                 // nothing for http
      {L"http=http://h:8080/", true, L"h", 8080},
      {L"h:notaport", true, L"h", 80},
      {L"h:70000", true, L"h", 80},
      {L"h:0", true, L"h", 80},
      {L"[::1]:8080", true, L"[::1]", 8080},
      {L"10.0.0.1:3128", true, L"10.0.0.1", 3128},
      {L"代理.例子:8080", true, L"代理.例子", 8080},
      {L"", false, L"", 0},
      {L" ; ", false, L"", 0},
      {L"http=", false, L"", 0},
      {L":8080", false, L"", 0},
  };
  for (const auto& c : cases) {
    std::wstring host = L"unchanged";
    uint32_t port = 12345;
    EXPECT_EQ(c.ok, ParseHttpProxy(c.text, &host, &port)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.host, host) << c.text;
      EXPECT_EQ(c.port, port) << c.text;
    } else {
      EXPECT_EQ(L"unchanged", host) << c.text;
    }
  }
}

DWORD g_access_type = 0;
std::string g_text;
bool g_query_ok = true;
bool FakeQuery(DWORD* access_type, std::string* text) {
  *access_type = g_access_type;
  *text = g_text;
  return g_query_ok;
}

class SystemProxyTest : public ::testing::Test {
 protected:
  void SetUp() override { SetProxyOptionQueryForTesting(&FakeQuery); }
  void TearDown() override {
    SetProxyOptionQueryForTesting(nullptr);
    g_query_ok = true;
  }
};

TEST_F(SystemProxyTest, AccessTypes) {
  struct Case {
    DWORD access_type;
    const char* text;
    uint32_t enabled;
    uint32_t configured;
    const wchar_t* host;
    uint32_t port;
  };
  // `info` starts as {L"old", 1, 7, 7} each time: what is not set keeps its value.
  const Case cases[] = {
      {INTERNET_OPEN_TYPE_DIRECT, "", 0, 0, L"old", 1},
      {INTERNET_OPEN_TYPE_PROXY, "http=h:8080;https=h:8443", 1, 1, L"h", 8080},
      {INTERNET_OPEN_TYPE_PROXY, "\xB4\xFA\xC0\xED:81", 1, 1, L"代理", 81},  // ANSI (GBK on a Chinese system)
      {INTERNET_OPEN_TYPE_PROXY, "", 7, 7, L"old", 1},
      {INTERNET_OPEN_TYPE_PRECONFIG, "", 0, 1, L"old", 1},
      {INTERNET_OPEN_TYPE_PROXY + 100, "x:1", 7, 7, L"old", 1},
  };
  const bool gbk = GetACP() == 936;
  for (const auto& c : cases) {
    if (!gbk && std::string(c.text).find('\xB4') != std::string::npos) continue;
    g_access_type = c.access_type;
    g_text = c.text;
    SystemProxyInfo info;
    info.host = L"old";
    info.port = 1;
    info.enabled = 7;
    info.configured = 7;
    EXPECT_EQ(1, GetSystemProxyInfo(&info)) << c.text;
    EXPECT_EQ(c.enabled, info.enabled) << c.text;
    EXPECT_EQ(c.configured, info.configured) << c.text;
    EXPECT_EQ(c.host, info.host) << c.text;
    EXPECT_EQ(c.port, info.port) << c.text;
  }
}

TEST_F(SystemProxyTest, AFailedQueryReturnsZero) {
  g_query_ok = false;
  SystemProxyInfo info;
  EXPECT_EQ(0, GetSystemProxyInfo(&info));
  EXPECT_EQ(0, GetSystemProxyInfo(nullptr));
}

// The real query answers on Wine too: the call itself must work, whatever the prefix says.
TEST(SystemProxyRealTest, TheSystemCanBeAsked) {
  SystemProxyInfo info;
  EXPECT_EQ(1, GetSystemProxyInfo(&info));
}

}  // namespace
