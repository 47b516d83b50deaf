#include "framework/PluginLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> g_load_paths;
HMODULE FakeLoad(const wchar_t* full_path) {
  g_load_paths.push_back(full_path);
  return reinterpret_cast<HMODULE>(0x1000 + g_load_paths.size());
}

TEST(PluginLoaderTest, OnlyPlainFileNamesAreLoaded) {
  const struct {
    const wchar_t* name;
    bool plain;
  } cases[] = {
      {L"KTWebFW.DLL", true},      {L"plug in.dll", true},    {L"", false},
      {L".", false},               {L"..", false},            {L"..\\evil.dll", false},
      {L"sub/evil.dll", false},    {L"C:evil.dll", false},    {L"\\\\host\\share\\x.dll", false},
      {L"*.dll", false},           {L"a?.dll", false},        {L"tab\t.dll", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.plain, CPluginLoader::IsPlainFileName(c.name)) << c.name;
  EXPECT_FALSE(CPluginLoader::IsPlainFileName(nullptr));
  EXPECT_FALSE(CPluginLoader::IsPlainFileName(std::wstring(MAX_PATH, L'a').c_str()));
}

TEST(PluginLoaderTest, LoadsByFullPathInTheInstallFolderOnce) {
  g_load_paths.clear();
  CPluginLoader loader(L"C:\\Program Files\\Lumo\\", &FakeLoad);
  HMODULE module = loader.Load(L"KTWebFW.DLL");
  ASSERT_NE(nullptr, module);
  EXPECT_EQ(module, loader.Load(L"ktwebfw.dll"));  // the same library, loaded once
  EXPECT_EQ(nullptr, loader.Load(L"..\\KTWebFW.DLL"));
  EXPECT_EQ(std::vector<std::wstring>{L"C:\\Program Files\\Lumo\\KTWebFW.DLL"}, g_load_paths);
  EXPECT_TRUE(loader.IsLoaded(L"KTWEBFW.dll"));

  EXPECT_EQ(0, CPluginLoader::LoadPluginService(&loader, const_cast<wchar_t*>(L"Other.dll")));
  EXPECT_EQ(-1, CPluginLoader::LoadPluginService(&loader, const_cast<wchar_t*>(L"x/Other.dll")));
  EXPECT_EQ(L"C:\\Program Files\\Lumo\\Other.dll", g_load_paths.back());
}

TEST(PluginLoaderTest, RelativeInstallFoldersAreRefused) {
  g_load_paths.clear();
  for (const wchar_t* folder : {L"", L"Lumo", L".\\Lumo", L"C:Lumo", L"\\Lumo"}) {
    CPluginLoader loader(folder, &FakeLoad);
    EXPECT_EQ(nullptr, loader.Load(L"KTWebFW.DLL")) << folder;
  }
  EXPECT_TRUE(g_load_paths.empty());
  EXPECT_TRUE(CPluginLoader::IsAbsoluteFolder(L"\\\\server\\share"));
}

TEST(PluginLoaderTest, RealLibraryLoadsAndStaysWhenItCannotAgreeToUnload) {
  wchar_t system_dir[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system_dir, MAX_PATH), 0u);
  CPluginLoader loader(system_dir);
  HMODULE module = loader.Load(L"version.dll");
  ASSERT_NE(nullptr, module);
  EXPECT_EQ(nullptr, loader.Load(L"no-such-library-here.dll"));
  EXPECT_FALSE(loader.Unload(L"version.dll"));  // no DllCanUnloadNow: it stays
  EXPECT_TRUE(loader.IsLoaded(L"version.dll"));
  EXPECT_FALSE(loader.Unload(L"never-loaded.dll"));
}

}  // namespace
