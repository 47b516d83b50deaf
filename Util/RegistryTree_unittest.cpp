#include "Util/RegistryTree.h"

#include <gtest/gtest.h>

#include "Util/ScopedWinHandle.h"
#include "Util/testing/ScopedTestKey.h"

namespace {

bool Exists(HKEY root, const wchar_t* path) {
  ScopedRegKey key;
  return RegOpenKeyExW(root, path, 0, KEY_READ | KEY_WOW64_64KEY, key.receive()) == ERROR_SUCCESS;
}

void Make(HKEY root, const wchar_t* path) {
  ScopedRegKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                                           key.receive(), nullptr));
  const wchar_t text[] = L"value";
  RegSetValueExW(key.get(), L"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
}

TEST(RegistryTreeTest, DeletesTheKeyWithEverythingBelowItAndNothingBeside) {
  ScopedTestKey root;
  Make(root.get(), L"a\\b\\c\\d");
  Make(root.get(), L"a\\b\\e");
  Make(root.get(), L"a\\f");
  Make(root.get(), L"ab");
  EXPECT_TRUE(DeleteRegistryTree(root.get(), L"a", KEY_WOW64_64KEY));
  EXPECT_FALSE(Exists(root.get(), L"a"));
  EXPECT_TRUE(Exists(root.get(), L"ab"));
}

TEST(RegistryTreeTest, MissingKeyIsGoneAlreadyAndTheRootIsNeverDeleted) {
  ScopedTestKey root;
  Make(root.get(), L"kept");
  EXPECT_TRUE(DeleteRegistryTree(root.get(), L"missing", KEY_WOW64_64KEY));
  EXPECT_FALSE(DeleteRegistryTree(root.get(), L"", KEY_WOW64_64KEY));
  EXPECT_TRUE(Exists(root.get(), L"kept"));
}

}  // namespace
