#include "Util/LogModuleTable.h"

namespace core_log {

namespace {

struct ModuleEntry {
  uint32_t id;
  const char* name;
};

const ModuleEntry kModules[] = {
    {1, "Halvix"},      {2, "KTNetwork"},  {3, "KTConfig"},  {4, "Framework"}, {5, "Update"},
    {6, "Report"},      {7, "IPC"},        {8, "Service"},   {9, "Tray"},      {10, "Skin"},
    {11, "Plugin"},     {12, "Install"},   {13, "Uninst"},   {14, "BugReport"}, {15, "MacID"},
    {16, "Shield"},     {17, "Scan"},      {18, "Repair"},   {19, "Firewall"}, {20, "Guard"},
    {21, "Download"},   {22, "Upload"},    {23, "Transfer"}, {24, "Lumo"},     {25, "LumoShell"},
    {26, "LumoJump"},   {34, "Setting"},   {120, "LoginCtrl"}, {121, "SSO"},
};
static_assert(sizeof(kModules) / sizeof(kModules[0]) == 29, "the suite has 29 modules");

}  // namespace

const char* LogModuleName(uint32_t module_id) {
  for (const ModuleEntry& entry : kModules) {
    if (entry.id == module_id) return entry.name;
  }
  return "Unknown";
}

}  // namespace core_log
