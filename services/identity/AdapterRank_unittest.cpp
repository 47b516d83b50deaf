/*
 * Checks the adapter ranking against a scratch registry tree. ScopedTestRoot builds, under the
 * current user, the keys the classifier reads, and each test passes that root to ClassifyAdapter
 * in place of the machine hive.
 */
#include "services/identity/AdapterRank.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const wchar_t kNetworkKey[] = L"System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

// A registry tree of its own under HKEY_CURRENT_USER that stands in for HKEY_LOCAL_MACHINE.
class ScopedTestRoot {
 public:
  ScopedTestRoot() {
    // The process id in the name keeps test processes that run at once from sharing a tree.
    path_ = L"Software\\LumoTest\\AdapterRank-" + std::to_wstring(GetCurrentProcessId());
    RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_, nullptr);
  }
  ~ScopedTestRoot() {
    // The handle is closed before the tree is removed. The two deletes clear what was written
    // below the key and the key itself.
    RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
  }
  HKEY get() const { return root_; }

  // The adapter's Connection key with the values given (a negative media subtype: none).
  void AddConnection(const std::wstring& adapter, long media_sub_type, const wchar_t* pnp) {
    HKEY key = nullptr;
    const std::wstring path = std::wstring(kNetworkKey) + L"\\" + adapter + L"\\Connection";
    // On failure ASSERT_EQ leaves only this method, so the calling test keeps running with the
    // failure recorded.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(root_, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    if (media_sub_type >= 0) {
      const DWORD value = static_cast<DWORD>(media_sub_type);
      RegSetValueExW(key, L"MediaSubType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    if (pnp != nullptr) {
      // The size counts the terminating zero, in bytes of wide characters. ClassifyAdapter reads
      // the value back through the ANSI API.
      RegSetValueExW(key, L"PnpInstanceID", 0, REG_SZ, reinterpret_cast<const BYTE*>(pnp),
                     static_cast<DWORD>((wcslen(pnp) + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
  }

 private:
  std::wstring path_;
  HKEY root_ = nullptr;
};

TEST(AdapterRankTest, WithoutTheNetworkKeyEveryAdapterRanksLast) {
  ScopedTestRoot root;
  // The fresh root has no network class key, so the first open in ClassifyAdapter fails.
  EXPECT_EQ(3, ClassifyAdapter("{ANY}", root.get()));
}

TEST(AdapterRankTest, TheConnectionValuesDecideTheRank) {
  struct Case {
    const char* adapter;
    long media_sub_type;
    const wchar_t* pnp;
    int rank;
  };
  const Case cases[] = {
      {"{PCI-WIRED}", 1, L"PCI\\VEN_8086&DEV_100E", 0},
      {"{USB-WIRED}", 1, L"USB\\VID_0B95", 2},
      {"{LOWER-PCI}", 1, L"pci\\ven_8086", 2},  // the test is case-sensitive
      {"{WIRELESS}", 2, L"PCI\\VEN_168C", 1},
      {"{OTHER}", 3, L"PCI\\VEN_1234", 3},
      {"{NO-MEDIA}", -1, L"PCI\\VEN_8086", 3},
      {"{NO-PNP}", 1, nullptr, 3},
      {"{MISSING}", -2, nullptr, 3},  // no Connection key at all
  };
  ScopedTestRoot root;
  for (const Case& c : cases) {
    // Widening byte by byte is enough for these ASCII names. The -2 case gets no key at all, and
    // -1 or a null pnp leaves out just that value.
    if (c.media_sub_type != -2) root.AddConnection(std::wstring(c.adapter, c.adapter + strlen(c.adapter)),
                                                    c.media_sub_type, c.pnp);
  }
  for (const Case& c : cases) EXPECT_EQ(c.rank, ClassifyAdapter(c.adapter, root.get())) << c.adapter;
}

}  // namespace
