#include "Util/InheritOnly.h"

#include <gtest/gtest.h>

#include "Util/ScopedWinHandle.h"

namespace {

std::wstring SystemProgram(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, length) + L"\\" + name;
}

HANDLE InheritablePipe(HANDLE* write_end) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr;
  if (!CreatePipe(&read_end, write_end, &inheritable, 0)) return nullptr;
  return read_end;
}

bool RunsUnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The child (ping, which runs for seconds) holds its output pipe and nothing else: an inheritable
// pipe of another part of the program breaks the moment this process closes its own end, while
// the child still runs.
TEST(InheritOnlyTest, TheChildHoldsItsOutputAndNoOtherInheritableHandle) {
  // Seen with Wine 8: the handle list is accepted and ignored, every inheritable handle goes
  // (the same test with the other pipe made uninheritable passes there).
  if (RunsUnderWine()) GTEST_SKIP() << "Wine passes every inheritable handle whatever the list says";
  HANDLE other_write_raw = nullptr, output_write_raw = nullptr;
  ScopedKernelHandle other_read(InheritablePipe(&other_write_raw)), other_write(other_write_raw);
  ScopedKernelHandle output_read(InheritablePipe(&output_write_raw)), output_write(output_write_raw);
  ASSERT_TRUE(other_read.get() && output_read.get());
  SetHandleInformation(output_read.get(), HANDLE_FLAG_INHERIT, 0);

  const std::wstring program = SystemProgram(L"ping.exe");
  std::wstring command = L"\"" + program + L"\" -n 6 127.0.0.1";
  PROCESS_INFORMATION child = {};
  ASSERT_TRUE(StartInheritingOnly(program, &command, output_write.get(), CREATE_NO_WINDOW, &child));
  ScopedKernelHandle process(child.hProcess), thread(child.hThread);
  other_write.Close();
  output_write.Close();

  DWORD available = 0;
  EXPECT_FALSE(PeekNamedPipe(other_read.get(), nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BROKEN_PIPE), GetLastError());
  EXPECT_TRUE(PeekNamedPipe(output_read.get(), nullptr, 0, nullptr, &available, nullptr));
  ASSERT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(process.get(), 0)) << "the child ended too soon";

  TerminateProcess(process.get(), 0);
  WaitForSingleObject(process.get(), 10000);
}

}  // namespace
