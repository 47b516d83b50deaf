/*
 * Runs the platform's boot as a fixed chain of replaceable steps and tears it down again.
 * DefaultBootSteps binds each step to its real function. BootPlatformWith calls the steps in order
 * and stops at the first failure, showing that step's number in a box captioned with the program's
 * path. The host holds the platform object between BootPlatformWith and ShutdownPlatformHost, and
 * its idle hook forwards to the crash reporter's re-check.
 */
#include "VOReduRozoGUI/platform/PlatformBoot.h"

#include <commctrl.h>

#include "VOReduRozoGUI/platform/BugReportSetup.h"
#include "VOReduRozoGUI/platform/FileSystemMount.h"
#include "VOReduRozoGUI/platform/ResourcePackageLoader.h"
#include "VOReduRozoGUI/xu/Toolkit.h"

namespace {

std::wstring ProgramPath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // Empty on failure, or when the name filled the whole buffer and may have been cut.
  return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

std::wstring FailureText(int step) {
  wchar_t text[64];
  // Step 6 gives "Initialization failure: 0x00000006".
  swprintf(text, 64, L"Initialization failure: 0x%08X", step);
  return text;
}

}  // namespace

void PlatformHost::OnIdle(int reason) { ValidateBugReportOnIdle(reason); }

namespace boot {
BOOL InitCommonControls() {
  INITCOMMONCONTROLSEX controls = {8, 0xFF};
  return InitCommonControlsEx(&controls);
}
}  // namespace boot

BOOL ProgramObjectFactory(const std::wstring& class_name, tessel::Ref<tessel::RefObject>* out) {
  tessel::Ref<tessel::CPlatformCore> core = tessel::CoreCenter::GetPlatformCore();
  if (!core) return FALSE;
  // Maps the core's HRESULT onto TRUE or FALSE; without a core nothing is made.
  return SUCCEEDED(core->CreateObject(class_name, out)) ? TRUE : FALSE;
}

BOOL InitXUConfig() {
  xu::SetCustomObjectFactory(ProgramObjectFactory);
  return xu::InitPlatformXUConfig() ? TRUE : FALSE;
}

BootSteps DefaultBootSteps() {
  BootSteps steps;
  steps.init_common_controls = boot::InitCommonControls;
  steps.create_platform = tessel::CreatePlatformObject;
  steps.load_resource_package = LoadResourcePackage;
  steps.load_file_systems = LoadFileSystems;
  steps.init_i18n_config = [] { return tessel::Boot::InitPlatformI18NConfig() ? TRUE : FALSE; };
  steps.init_core_config = [] { return tessel::Boot::InitPlatformCoreConfig() ? TRUE : FALSE; };
  steps.init_xu_config = InitXUConfig;
  steps.show_failure = [](const std::wstring& text, const std::wstring& caption) {
    MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR);
  };
  return steps;
}

BOOL BootPlatform(PlatformHost* host) { return BootPlatformWith(host, DefaultBootSteps()); }

BOOL BootPlatformWith(PlatformHost* host, const BootSteps& steps) {
  // Every failure goes through here, so each failing step shows exactly one box and returns FALSE.
  auto fail = [&](int step) {
    steps.show_failure(FailureText(step), ProgramPath());
    return FALSE;
  };
  // A null host fails without showing a box.
  if (!host) return FALSE;
  if (!steps.init_common_controls()) return fail(1);
  // The step numbers are 1 and then 4 to 9, each tied to its place in the chain. A create call
  // that reports success but leaves the platform null also counts as failed.
  if (FAILED(steps.create_platform(&host->platform)) || !host->platform) return fail(4);
  if (!steps.load_resource_package()) return fail(5);
  // The core is fetched after the package loads and is passed on even when null; the file-system
  // step decides what a null core means.
  tessel::Ref<tessel::CPlatformCore> core = tessel::CoreCenter::GetPlatformCore();
  if (!steps.load_file_systems(core.get())) return fail(6);
  if (!steps.init_i18n_config()) return fail(7);
  if (!steps.init_core_config()) return fail(8);
  xu::SetUseWSCAPTIONInWin7(0);
  if (!steps.init_xu_config()) return fail(9);
  return TRUE;
}

void ShutdownPlatformHost(PlatformHost* host) {
  if (!host) return;
  // The toolkit goes first, before the platform it was built on is shut down. The platform
  // reference is dropped last, after the idle callback is removed.
  xu::ShutdownToolkit();
  if (host->platform) host->platform->Shutdown();
  tessel::Window::DelIdleCallback(host);
  host->platform = nullptr;
}
