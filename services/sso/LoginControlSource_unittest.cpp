#include "services/sso/LoginControlSource.h"

#include <gtest/gtest.h>

#include <string>

#include "Util/ComPtr.h"
#include "Util/SuiteFolders.h"
#include "Util/SuiteRegistry.h"
#include "Util/testing/ScopedTempDir.h"
#include "Util/testing/TestProgram.h"
#include "services/sso/ControlHostWindow.h"
#include "services/sso/testing/RecordingLoginControl.h"

namespace {
namespace login_control_source_test {

using namespace KTSSO;

// The content is irrelevant; only the file's existence is looked at.
void PutControlFile(const std::wstring& folder) {
  ASSERT_TRUE(CreateDirectoryChain(folder));
  ASSERT_TRUE(ScopedTempDir::WriteText(folder + L"\\KORVAControl.dll", "dll"));
}

// Each case rebuilds the install tree, then checks both the returned flag and, when a file should
// be found, the exact path.
TEST(LoginControlSourceTest, TheVersionedInstallWinsOverThePlainOne) {
  ScopedTempDir common;
  const std::wstring diver = common.path() + L"\\Morvane\\DIVER";
  const struct {
    const char* name;
    bool versioned_file;
    bool plain_file;
    std::wstring version;
    std::wstring folder;
    std::wstring found;  // empty: none
  } cases[] = {
      {"versioned", true, true, L"2.1.0.7", common.path(), diver + L"\\2.1.0.7\\Bin\\KORVAControl.dll"},
      {"trailing separator", true, true, L"2.1.0.7", common.path() + L"\\", diver + L"\\2.1.0.7\\Bin\\KORVAControl.dll"},
      {"version without its file", false, true, L"2.1.0.7", common.path(), diver + L"\\Bin\\KORVAControl.dll"},
      {"no version", true, true, L"", common.path(), diver + L"\\Bin\\KORVAControl.dll"},
      {"nothing installed", false, false, L"2.1.0.7", common.path(), L""},
      {"no Common Files folder", true, true, L"2.1.0.7", L"", L""},
  };
  for (const auto& c : cases) {
    // Clearing the tree first keeps one case's files from answering for the next.
    ScopedTempDir::DeleteTree(diver);
    if (c.versioned_file) PutControlFile(diver + L"\\2.1.0.7\\Bin");
    if (c.plain_file) PutControlFile(diver + L"\\Bin");
    std::wstring path;
    // The expected flag comes from whether a path is expected, so cases that should find nothing
    // only check for false.
    EXPECT_EQ(!c.found.empty(), LocateLoginControlFile(c.version, c.folder, &path)) << c.name;
    if (!c.found.empty()) {
      EXPECT_EQ(c.found, path) << c.name;
    }
  }
}

// Machine-registry reads are redirected to a per-process key under HKEY_CURRENT_USER, so the test
// needs no administrator rights and parallel runs do not clash.
TEST(LoginControlSourceTest, TheComponentsVersionIsATextOfAtLeastSevenBytes) {
  const std::wstring prefix = L"Software\\LumoTest_diver_" + std::to_wstring(GetCurrentProcessId());
  SetMachineRegistryForTesting(HKEY_CURRENT_USER, prefix);
  const std::wstring key = prefix + L"\\SOFTWARE\\Morvane\\DIVER";
  const struct {
    DWORD type;
    std::wstring text;
    std::wstring expected;
  } cases[] = {
      {REG_SZ, L"2.1.0.7", L"2.1.0.7"}, {REG_SZ, L"1.2", L"1.2"},  // 8 bytes with its terminator
      {REG_SZ, L"12", L""},                                        // 6 bytes
      {REG_EXPAND_SZ, L"2.1.0.7", L""},
  };
  // Before any value is written, the key is missing and the read returns empty.
  EXPECT_EQ(L"", ReadSignOnComponentVersion());
  for (const auto& c : cases) {
    // Each write replaces the one before it, so each case reads only its own value.
    RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Version", c.type, c.text.c_str(),
                    DWORD((c.text.size() + 1) * sizeof(wchar_t)));
    EXPECT_EQ(c.expected, ReadSignOnComponentVersion()) << c.text;
  }
  // The redirection is undone before the scratch key is deleted, so later tests read the real
  // location again.
  SetMachineRegistryForTesting(nullptr, L"");
  RegDeleteTreeW(HKEY_CURRENT_USER, prefix.c_str());
}

// Uses a control DLL shipped next to the test program, so the file route works without the ProgID
// being registered.
TEST(LoginControlSourceTest, TheControlComesFromItsFilesClassFactory) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  utils::TComPtr<ILoginControl> control;
  ASSERT_EQ(S_OK, CreateLoginControlFromFile(TestProgramFolder() + L"\\KORVAControl.dll", control.Receive()));
  EXPECT_TRUE(control);
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  // The system DLL loads but exports no DllGetClassObject. The out pointer was set to null first,
  // so the earlier control reference is gone, which the next line checks.
  EXPECT_EQ(CO_E_ERRORINDLL, CreateLoginControlFromFile(std::wstring(system) + L"\\version.dll", control.Receive()));
  EXPECT_FALSE(control);
  // A missing file fails at load time with the Win32 error turned into an HRESULT.
  EXPECT_TRUE(FAILED(CreateLoginControlFromFile(TestProgramFolder() + L"\\no_such.dll", control.Receive())));
}

// Follows one host window through its life: empty, attached once, asked for its control, and
// destroyed. Reference counts before and after destruction show that the host held exactly one
// reference.
TEST(ControlHostWindowTest, AHostHoldsOneControlUntilItGoes) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  sso_testing::ScopedParentWindow parent;
  sso_testing::CRecordingControlSource source;  // holds one reference of its control
  HWND host = CreateControlHostWindow(parent.get(), nullptr);
  ASSERT_TRUE(host);
  EXPECT_TRUE(IsChild(parent.get(), host));
  utils::TComPtr<ILoginControl> control;
  // A host made without a ProgID has no control yet, so the query answers E_NOINTERFACE rather
  // than failing the window.
  EXPECT_EQ(E_NOINTERFACE, GetHostedControl(host, IID_ILoginControl, reinterpret_cast<void**>(control.Receive())));
  ASSERT_EQ(S_OK, AttachControlToHost(host, source.control()));
  // A second attach to an occupied host is refused.
  EXPECT_EQ(E_FAIL, AttachControlToHost(host, source.control()));
  ASSERT_EQ(S_OK, GetHostedControl(host, IID_ILoginControl, reinterpret_cast<void**>(control.Receive())));
  EXPECT_EQ(static_cast<ILoginControl*>(source.control()), control.get());
  control.Reset();
  // Asking a window that is not a host gives E_INVALIDARG.
  EXPECT_EQ(E_INVALIDARG, GetHostedControl(parent.get(), IID_ILoginControl, reinterpret_cast<void**>(control.Receive())));
  source.control()->AddRef();
  // AddRef then Release returns the count after release; 2 means the source and the host each hold
  // one.
  EXPECT_EQ(2u, source.control()->Release());  // the source's and the host's
  DestroyWindow(host);
  source.control()->AddRef();
  EXPECT_EQ(1u, source.control()->Release());  // the host let its reference go
  // A ProgID nobody registered makes no window.
  EXPECT_EQ(nullptr, CreateControlHostWindow(parent.get(), L"Nobody.Registered"));
}

}  // namespace login_control_source_test
}  // namespace
