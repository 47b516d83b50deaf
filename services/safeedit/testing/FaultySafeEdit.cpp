// A secure-edit module that fails where a test asks it to: built as FaultySafeEdit.dll for the
// loader's tests. SetSafeEditFault(n) makes step n fail: 3 gives no object, 4 refuses Create,
// 5 refuses Start. SafeEditCalls() counts what the loader called.
#include <new>

#include "services/safeedit/SafeEditInterfaces.h"

namespace {

struct Calls {
  int created = 0;
  int started = 0;
  int detached = 0;
  int released = 0;
};

int g_fault = 0;
Calls g_calls;

class CFaultyEdit final : public IZRSafeEdit {
 public:
  int Create(const ZRSafeEditCreateInfo*) override {
    ++g_calls.created;
    return g_fault == 4 ? 1 : 0;
  }
  void Detach(int) override { ++g_calls.detached; }
  void Release() override {
    ++g_calls.released;
    delete this;
  }
  int Start() override {
    ++g_calls.started;
    return g_fault == 5 ? 1 : 0;
  }
  void SetSink(IZRSafeEditSink*) override {}
  void Clear() override {}
  int GetTextLength() override { return 0; }
  HWND GetWindow() override { return nullptr; }
  void SetFocus() override {}
  int GetPasswordBlock(uint8_t*) override { return 1; }
};

}  // namespace

extern "C" __declspec(dllexport) int ZREGetModule(IZRSafeEdit** edit) {
  *edit = g_fault == 3 ? nullptr : new (std::nothrow) CFaultyEdit();
  return *edit ? 0 : 1;
}

extern "C" __declspec(dllexport) void SetSafeEditFault(int step) {
  g_fault = step;
  g_calls = Calls();
}

extern "C" __declspec(dllexport) const int* SafeEditCalls() { return &g_calls.created; }
