#include "Util/FaultGuard.h"

#include <cstdint>

namespace {

// One guarded call on the stack of its thread. The fault handler sends the thread to
// ResumeAfterFault on the scratch stack, which jumps back into RunFaultGuarded.
struct GuardFrame {
  void* jump[5];  // __builtin_setjmp's buffer
  GuardFrame* outer;
  GuardedFault fault;
  alignas(16) unsigned char scratch[2048];  // the stack ResumeAfterFault runs on
};

DWORD TlsIndex() {
  static const DWORD index = TlsAlloc();
  return index;
}

GuardFrame* CurrentFrame() { return static_cast<GuardFrame*>(TlsGetValue(TlsIndex())); }

__attribute__((noreturn, noinline)) void ResumeAfterFault() { __builtin_longjmp(CurrentFrame()->jump, 1); }

LONG CALLBACK OnFault(EXCEPTION_POINTERS* pointers) {
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  GuardFrame* frame = CurrentFrame();
  if (!frame || !IsGuardedFaultCode(code)) return EXCEPTION_CONTINUE_SEARCH;
  frame->fault.code = code;
  frame->fault.address = pointers->ExceptionRecord->ExceptionAddress;
  // Not below the faulting stack pointer: the exception's own records lie there.
  uintptr_t top = (reinterpret_cast<uintptr_t>(frame->scratch) + sizeof frame->scratch) & ~static_cast<uintptr_t>(15);
  CONTEXT* context = pointers->ContextRecord;
#if defined(_WIN64)
  context->Rsp = top - 32 - 8;  // shadow space and the return slot, as after a call
  context->Rip = reinterpret_cast<DWORD64>(&ResumeAfterFault);
#else
  context->Esp = top - 4;
  context->Eip = reinterpret_cast<DWORD>(&ResumeAfterFault);
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

bool IsGuardedFaultCode(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
      return true;
    default:
      return false;
  }
}

namespace {

// The guard's registration for one call; also undone when a C++ exception leaves the call.
class GuardScope {
 public:
  GuardScope(DWORD index, GuardFrame* frame) : index_(index), frame_(frame) {
    frame_->outer = CurrentFrame();
    handler_ = AddVectoredExceptionHandler(1, &OnFault);
    TlsSetValue(index_, frame_);
  }
  ~GuardScope() {
    TlsSetValue(index_, frame_->outer);
    if (handler_) RemoveVectoredExceptionHandler(handler_);
  }
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;

 private:
  DWORD index_;
  GuardFrame* frame_;
  void* handler_;
};

}  // namespace

__attribute__((noinline)) bool RunFaultGuarded(void (*call)(void* context), void* context, GuardedFault* fault) {
  const DWORD index = TlsIndex();
  if (index == TLS_OUT_OF_INDEXES) {
    call(context);
    return true;
  }
  GuardFrame frame;
#if !defined(_WIN64)
  // The 32-bit program's chain of exception frames (fs:[0]): frames of the abandoned calls leave it.
  void* frames = nullptr;
  __asm__ __volatile__("movl %%fs:0, %0" : "=r"(frames));
#endif
  bool completed = true;
  {
    GuardScope scope(index, &frame);
    if (__builtin_setjmp(frame.jump) == 0) {
      call(context);
    } else {
#if !defined(_WIN64)
      __asm__ __volatile__("movl %0, %%fs:0" : : "r"(frames) : "memory");
#endif
      completed = false;
    }
  }
  if (fault) *fault = completed ? GuardedFault() : frame.fault;
  return completed;
}
