#include "Util/Browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/testing/ScopedTestSettings.h"

namespace {

struct Call {
  std::wstring file;
  std::wstring parameters;
};
std::vector<Call> g_calls;
std::vector<INT_PTR> g_results;  // one per call; 42 (success) when exhausted

HINSTANCE WINAPI FakeShellExecute(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR, INT show) {
  EXPECT_STREQ(L"open", operation);
  EXPECT_EQ(SW_SHOW, show);
  g_calls.push_back({file != nullptr ? file : L"", parameters != nullptr ? parameters : L"<null>"});
  const INT_PTR result = g_calls.size() <= g_results.size() ? g_results[g_calls.size() - 1] : 42;
  return reinterpret_cast<HINSTANCE>(result);
}

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_results.clear();
    prefix_ = L"Software\\LumoBrowserTest_" + std::to_wstring(GetCurrentProcessId());
    SetBrowserSystemForTesting(&FakeShellExecute, HKEY_CURRENT_USER, prefix_);
  }
  void TearDown() override {
    SetBrowserSystemForTesting(nullptr, nullptr, L"");
    RegDeleteTreeW(HKEY_CURRENT_USER, prefix_.c_str());
  }
  void SetDefault(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    const std::wstring path = prefix_ + L"\\" + key;
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), name.empty() ? nullptr : name.c_str(),
                                             REG_SZ, value.c_str(), DWORD((value.size() + 1) * sizeof(wchar_t))));
  }
  void RegisterInternetExplorer() {
    SetDefault(L"Classes\\http\\shell\\open\\command", L"",
               L"\"C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE\" -nohome");
  }

  std::wstring prefix_;
};

TEST_F(BrowserTest, RefusesAnythingButWebUrls) {
  const wchar_t* refused[] = {
      L"file:///C:/Windows/system32/calc.exe", L"C:\\Windows\\system32\\calc.exe", L"javascript:alert(1)",
      L"mailto:a@b.c",  L"http://", L"https:///path", L"http://host/a b", L"http://host/\"x", L"http://host/\n",
      L"", L"ftp://host/",
  };
  for (const wchar_t* url : refused) {
    EXPECT_FALSE(IsWebUrl(url)) << url;
    EXPECT_FALSE(OpenUrlInBrowser(url)) << url;
  }
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(IsWebUrl(L"HTTPS://example.com/Lumo_faq?x=1"));
}

TEST_F(BrowserTest, OpensWithTheShellWhenInternetExplorerIsNotTheBrowser) {
  SetDefault(L"Classes\\http\\shell\\open\\command", L"", L"\"C:\\Other\\browser.exe\" \"%1\"");
  EXPECT_TRUE(OpenUrlInBrowser(L"https://example.com/Lumo_faq"));
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ(L"https://example.com/Lumo_faq", g_calls[0].file);
  EXPECT_EQ(L"<null>", g_calls[0].parameters);
}

TEST_F(BrowserTest, RunsInternetExplorerWithTheQuotedUrl) {
  RegisterInternetExplorer();
  SetDefault(L"Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App paths\\IEXPLORE.EXE", L"",
             L"C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE");
  EXPECT_TRUE(OpenUrlInBrowser(L"http://example.com/a?b=1&c=2"));
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ(L"C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE", g_calls[0].file);
  EXPECT_EQ(L"\"http://example.com/a?b=1&c=2\"", g_calls[0].parameters);
}

TEST_F(BrowserTest, FindsInternetExplorerThroughItsSetupFolder) {
  RegisterInternetExplorer();
  SetDefault(L"Machine\\Software\\Microsoft\\IE Setup\\Setup", L"Path", L"C:\\IE;");
  EXPECT_TRUE(OpenUrlInBrowser(L"http://example.com/"));
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ(L"C:\\IE\\iexplore.exe", g_calls[0].file);
}

TEST_F(BrowserTest, FallsBackToTheShellWhenInternetExplorerFails) {
  RegisterInternetExplorer();
  SetDefault(L"Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App paths\\IEXPLORE.EXE", L"", L"C:\\IE\\iexplore.exe");
  g_results = {2, 42};
  EXPECT_TRUE(OpenUrlInBrowser(L"http://example.com/"));
  ASSERT_EQ(2u, g_calls.size());
  EXPECT_EQ(L"http://example.com/", g_calls[1].file);

  g_calls.clear();
  g_results = {2, 31};
  EXPECT_FALSE(OpenUrlInBrowser(L"http://example.com/"));
  EXPECT_EQ(2u, g_calls.size());
}

TEST_F(BrowserTest, WebLoginPagesLieOnTheConfiguredSite) {
  const struct {
    const wchar_t* site;  // null: not set
    const wchar_t* url;
  } cases[] = {
      {nullptr, L"https://passport.morvane.com/Lumo_faq"},
      {L"http://127.0.0.1:18080", L"http://127.0.0.1:18080/Lumo_faq"},
      {L"http://127.0.0.1:18080/", L"http://127.0.0.1:18080/Lumo_faq"},
  };
  for (const auto& c : cases) {
    ScopedTestSettings test_settings;
    if (c.site) {
      ASSERT_TRUE(test_settings.SetString(settings::Scope::kProduct, L"WebLoginSite", c.site));
    }
    g_calls.clear();
    EXPECT_TRUE(OpenWebLoginPage(L"/Lumo_faq"));
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ(c.url, g_calls[0].file);
  }
  // A site that is no web address opens nothing.
  ScopedTestSettings test_settings;
  ASSERT_TRUE(test_settings.SetString(settings::Scope::kProduct, L"WebLoginSite", L"C:\\Windows"));
  g_calls.clear();
  EXPECT_FALSE(OpenWebLoginPage(L"/Lumo_faq"));
  EXPECT_TRUE(g_calls.empty());
}

}  // namespace
