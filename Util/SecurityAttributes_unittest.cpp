#include "Util/SecurityAttributes.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "Util/LogRingHost.h"

namespace {

TEST(SharedObjectSecurityTest, GrantsOnlyTheUserSystemAndAdministrators) {
  CSharedObjectSecurity security(false);
  SECURITY_ATTRIBUTES* attributes = security.get();
  ASSERT_NE(nullptr, attributes);
  EXPECT_EQ(sizeof(SECURITY_ATTRIBUTES), attributes->nLength);
  EXPECT_FALSE(attributes->bInheritHandle);

  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted));
  EXPECT_TRUE(present);
  ASSERT_NE(nullptr, dacl);  // a null DACL would let everyone in
  ASSERT_EQ(3u, dacl->AceCount);

  const std::wstring expected[] = {L"", L"S-1-5-18", L"S-1-5-32-544"};  // user (checked below), SYSTEM, admins
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, allowed->Header.AceType);
    wchar_t* sid = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &sid));
    if (i == 0) {
      EXPECT_NE(std::wstring(L"S-1-1-0"), sid);  // not Everyone
      EXPECT_NE(std::wstring::npos, SharedObjectSecurityDescriptorText(false).find(sid));
    } else {
      EXPECT_EQ(expected[i], sid);
    }
    LocalFree(sid);
  }
}

TEST(SharedObjectSecurityTest, LowIntegrityLabelOnlyWhenAsked) {
  EXPECT_EQ(std::wstring::npos, SharedObjectSecurityDescriptorText(false).find(L"S:(ML;;NW;;;LW)"));
  EXPECT_NE(std::wstring::npos, SharedObjectSecurityDescriptorText(true).find(L"S:(ML;;NW;;;LW)"));
  CSharedObjectSecurity low(true);
  EXPECT_NE(nullptr, low.get());
}

TEST(SharedObjectSecurityTest, ANamedObjectMadeWithItCanBeOpenedAgain) {
  const std::wstring name = L"LumoSecurityTest-" + std::to_wstring(GetCurrentProcessId());
  HANDLE mutex = CreateMutexW(GetSharedObjectSecurityAttributes(), FALSE, name.c_str());
  ASSERT_NE(nullptr, mutex);
  HANDLE again = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  EXPECT_NE(nullptr, again);
  if (again != nullptr) CloseHandle(again);
  CloseHandle(mutex);
  EXPECT_EQ(GetSharedObjectSecurityAttributes(), GetSharedObjectSecurityAttributes());
}

// The log viewer's ring and its event are named objects like the others: their DACL is ours,
// never the null DACL or the default one.
TEST(SharedObjectSecurityTest, TheLogRingIsMadeWithIt) {
  const std::wstring suffix = std::to_wstring(GetCurrentProcessId());
  core_log::CLogRingHost host;
  ASSERT_TRUE(host.Create(L"LumoRingSecurityTest-" + suffix, L"LumoRingSecurityTestEvent-" + suffix, 4096, ""));
  HANDLE objects[] = {OpenFileMappingW(READ_CONTROL, FALSE, (L"LumoRingSecurityTest-" + suffix).c_str()),
                      OpenEventW(READ_CONTROL, FALSE, (L"LumoRingSecurityTestEvent-" + suffix).c_str())};
  for (HANDLE object : objects) {
    ASSERT_NE(nullptr, object);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                             &dacl, nullptr, &descriptor));
    ASSERT_NE(nullptr, dacl);
    EXPECT_EQ(3u, dacl->AceCount);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      ASSERT_TRUE(GetAce(dacl, i, &ace));
      wchar_t* sid = nullptr;
      ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<PSID>(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart), &sid));
      EXPECT_NE(std::wstring(L"S-1-1-0"), sid);  // not Everyone
      LocalFree(sid);
    }
    LocalFree(descriptor);
    CloseHandle(object);
  }
}

}  // namespace
