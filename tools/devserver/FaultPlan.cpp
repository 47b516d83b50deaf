#include "tools/devserver/FaultPlan.h"

namespace devserver {
namespace {

struct KindEntry {
  FaultKind kind;
  const char* name;
};

const KindEntry kKinds[] = {
    {FaultKind::kStatus, "status"},         {FaultKind::kResultCode1, "result1"},
    {FaultKind::kWrongAccount, "wrong-account"}, {FaultKind::kWrongSequence, "wrong-seq"},
    {FaultKind::kMissingKey, "missing-key"},  {FaultKind::kSilence, "silence"},
    {FaultKind::kCloseMidReply, "close"},     {FaultKind::kHttp500, "http500"},
};

}  // namespace

void FaultPlan::Set(uint16_t command, const Fault& fault) {
  std::lock_guard<std::mutex> hold(lock_);
  if (fault.kind == FaultKind::kNone) {
    faults_.erase(command);
  } else {
    faults_[command] = fault;
  }
}

void FaultPlan::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  faults_.clear();
}

Fault FaultPlan::Take(uint16_t command) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = faults_.find(command);
  if (it == faults_.end()) return Fault();
  Fault fault = it->second;
  if (it->second.times > 0 && --it->second.times == 0) faults_.erase(it);
  return fault;
}

bool FaultPlan::ParseKind(const std::string& name, FaultKind* kind) {
  for (const KindEntry& e : kKinds) {
    if (name == e.name) {
      *kind = e.kind;
      return true;
    }
  }
  return false;
}

const char* FaultPlan::KindName(FaultKind kind) {
  for (const KindEntry& e : kKinds) {
    if (kind == e.kind) return e.name;
  }
  return "none";
}

}  // namespace devserver
