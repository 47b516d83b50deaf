/*
 * Checks that every operation declared in the login-control interfaces lands at the vtable slot
 * the control expects. SlotOf reads the slot out of a pointer to a virtual member function, and
 * one table test compares it with the expected number for each operation. Slots 0 to 6 belong to
 * IUnknown and IDispatch, so each interface's first own slot is 7.
 */
#include "services/sso/LoginControlInterfaces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {
namespace login_control_interfaces_test {

using namespace KTSSO;

// The vtable slot a pointer to a virtual member names (this compiler's ABI keeps 1 + the slot's
// byte offset in the pointer's first word).
template <class F>
size_t SlotOf(F member) {
  // The two-word layout of a pointer to member function here: the first word holds the slot's byte
  // offset plus one, and the second word holds the this-adjustment.
  struct Raw {
    uintptr_t ptr;
    ptrdiff_t adjust;
  };
  // If the pointer were ever one word or three, the memcpy below would read the wrong bytes, so
  // the build stops instead.
  static_assert(sizeof(F) == sizeof(Raw), "a pointer to member function is two words");
  Raw raw;
  std::memcpy(&raw, &member, sizeof(raw));
  // On a 64-bit build, slot 7 sits at byte offset 56, so ptr is 57 and (57 - 1) / 8 gives 7.
  return (raw.ptr - 1) / sizeof(void*);
}

TEST(LoginControlInterfacesTest, OperationsSitAtTheControlsSlots) {
  struct Case {
    const char* name;
    size_t slot;
    size_t expected;
  };
  // Every listed operation is checked, not only the first of each interface, because a missing
  // reserved slot anywhere shifts every later operation.
  const Case cases[] = {
      {"ILoginControl::CreateDataBag", SlotOf(&ILoginControl::CreateDataBag), 7},
      {"ILoginControl::CreateBuffer", SlotOf(&ILoginControl::CreateBuffer), 8},
      {"ILoginControl::CreateAccountList", SlotOf(&ILoginControl::CreateAccountList), 9},
      {"ILoginControl::Initialize", SlotOf(&ILoginControl::Initialize), 10},
      {"ILoginControl::DoOperation", SlotOf(&ILoginControl::DoOperation), 11},
      {"ILoginControl::RequestTicket", SlotOf(&ILoginControl::RequestTicket), 12},
      {"ILoginControl::SetEventSink", SlotOf(&ILoginControl::SetEventSink), 13},
      {"ILoginControl::GetAccountStore", SlotOf(&ILoginControl::GetAccountStore), 14},
      {"ILoginAccountStore::LoadList", SlotOf(&ILoginAccountStore::LoadList), 18},
      {"ILoginAccountStore::SaveList", SlotOf(&ILoginAccountStore::SaveList), 20},
      {"ILoginDataBag::GetBool", SlotOf(&ILoginDataBag::GetBool), 7},
      {"ILoginDataBag::GetByte", SlotOf(&ILoginDataBag::GetByte), 8},
      {"ILoginDataBag::GetDWord", SlotOf(&ILoginDataBag::GetDWord), 12},
      {"ILoginDataBag::GetInt", SlotOf(&ILoginDataBag::GetInt), 13},
      {"ILoginDataBag::GetString", SlotOf(&ILoginDataBag::GetString), 14},
      {"ILoginDataBag::GetBuffer", SlotOf(&ILoginDataBag::GetBuffer), 15},
      {"ILoginDataBag::PutBool", SlotOf(&ILoginDataBag::PutBool), 29},
      {"ILoginDataBag::PutByte", SlotOf(&ILoginDataBag::PutByte), 30},
      {"ILoginDataBag::PutWord", SlotOf(&ILoginDataBag::PutWord), 32},
      {"ILoginDataBag::PutDWord", SlotOf(&ILoginDataBag::PutDWord), 34},
      {"ILoginDataBag::PutString", SlotOf(&ILoginDataBag::PutString), 36},
      {"ILoginDataBag::PutBuffer", SlotOf(&ILoginDataBag::PutBuffer), 37},
      {"ILoginDataBag::PutBag", SlotOf(&ILoginDataBag::PutBag), 40},
      {"ILoginDataBag::GetBag", SlotOf(&ILoginDataBag::GetBag), 47},
      {"ILoginDataBag::GetList", SlotOf(&ILoginDataBag::GetList), 48},
      {"ILoginBuffer::GetData", SlotOf(&ILoginBuffer::GetData), 12},
      {"ILoginBuffer::GetSize", SlotOf(&ILoginBuffer::GetSize), 13},
      {"ILoginBuffer::SetData", SlotOf(&ILoginBuffer::SetData), 14},
      {"ILoginAccountList::GetStringAt", SlotOf(&ILoginAccountList::GetStringAt), 14},
      {"ILoginAccountList::GetCount", SlotOf(&ILoginAccountList::GetCount), 22},
      {"ILoginAccountList::InsertAt", SlotOf(&ILoginAccountList::InsertAt), 53},
      {"ILoginAccountList::RemoveAt", SlotOf(&ILoginAccountList::RemoveAt), 60},
      {"ILoginAccountList::GetItem", SlotOf(&ILoginAccountList::GetItem), 62},
  };
  // The name is streamed with the failure so a mismatch says which operation moved.
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.slot) << c.name;
}

}  // namespace login_control_interfaces_test
}  // namespace
