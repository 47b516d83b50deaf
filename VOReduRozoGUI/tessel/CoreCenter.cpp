/*
 * Keeps the process's single platform state: a non-owned CPlatform pointer, the core, the parsed
 * package and its platform.xml root. CreatePlatformObject fills in the pointer and the core.
 * InitPlatform then parses a package and keeps it, with its configuration, only when both parse.
 * The Boot functions read that configuration to load string bundles and set the core's layout
 * context. Shutdown, called directly or from the destructor of the live platform, clears the state
 * together with the mounted file systems and string bundles, so a new platform can be created.
 */
#include "VOReduRozoGUI/tessel/CoreCenter.h"

#include "VOReduRozoGUI/tessel/FileSystems.h"
#include "VOReduRozoGUI/tessel/StringBundle.h"

namespace tessel {

namespace {

const wchar_t kPlatformConfigName[] = L"platform.xml";

struct PlatformState {
  CPlatform* platform = nullptr;  // not owned: the boot's host holds it
  Ref<CPlatformCore> core;
  std::unique_ptr<ResourcePackage> package;
  std::unique_ptr<XmlNode> config;
};

PlatformState& State() {
  static auto* state = new PlatformState();
  return *state;
}

}  // namespace

void CPlatformCore::RegisterObjectClass(const std::wstring& class_name, Creator creator) {
  creators_[class_name] = std::move(creator);
}

HRESULT CPlatformCore::CreateObject(const std::wstring& class_name, Ref<RefObject>* out) {
  if (!out) return E_INVALIDARG;
  const auto it = creators_.find(class_name);
  // A name registered with an empty creator counts as unregistered.
  if (it == creators_.end() || !it->second) return REGDB_E_CLASSNOTREG;
  return it->second(out);
}

HRESULT CreatePlatformObject(Ref<CPlatform>* out) {
  if (!out) return E_INVALIDARG;
  PlatformState& state = State();
  // Only one live platform at a time: creating another fails until Shutdown clears this pointer.
  if (state.platform) return E_FAIL;
  auto* platform = new CPlatform();
  state.platform = platform;
  state.core = new CPlatformCore();
  *out = platform;
  return S_OK;
}

// Destruction also shuts down, so releasing the last reference clears the state even when nobody
// called Shutdown.
CPlatform::~CPlatform() { Shutdown(); }

void CPlatform::Shutdown() {
  PlatformState& state = State();
  // Only the live platform clears the state. A second call, or an old platform object, does
  // nothing, so Shutdown followed by destruction is harmless.
  if (state.platform != this) return;
  FS::RemoveAllFileSystems();
  WNStringBundle::Clear();
  state.package.reset();
  state.config.reset();
  state.core = nullptr;
  state.platform = nullptr;
}

namespace CoreCenter {

bool InitPlatform(const std::vector<uint8_t>& package_bytes, std::wstring* error) {
  PlatformState& state = State();
  // Any earlier package and configuration are dropped first, so a failed load leaves nothing
  // loaded instead of the previous package.
  state.package.reset();
  state.config.reset();
  auto fail = [&](const std::wstring& what) {
    state.package.reset();
    state.config.reset();
    if (error) *error = what;
    return false;
  };
  if (!state.platform) return fail(L"no platform object");
  auto package = std::make_unique<ResourcePackage>();
  std::wstring why;
  if (!package->Parse(package_bytes.data(), package_bytes.size(), &why)) return fail(L"resource package: " + why);
  const std::vector<uint8_t>* config_bytes = package->Find(kPlatformConfigName);
  if (!config_bytes) return fail(L"the package has no platform.xml");
  std::unique_ptr<XmlNode> config =
      ParseXml(reinterpret_cast<const char*>(config_bytes->data()), config_bytes->size(), &why);
  if (!config) return fail(L"platform.xml: " + why);
  if (config->name != L"platform") return fail(L"platform.xml: the root is not <platform>");
  // Both are stored only after every check has passed.
  state.package = std::move(package);
  state.config = std::move(config);
  return true;
}

const ResourcePackage* GetPlatformPackage() { return State().package.get(); }

const XmlNode* GetPlatformTpc() { return State().config.get(); }

Ref<CPlatformCore> GetPlatformCore() { return State().core; }

}  // namespace CoreCenter

namespace Boot {

bool InitPlatformI18NConfig() {
  const XmlNode* config = CoreCenter::GetPlatformTpc();
  const XmlNode* i18n = config ? config->Child(L"i18n") : nullptr;
  if (!i18n) return false;
  bool any = false;
  for (const auto& bundle : i18n->children) {
    // Children of <i18n> other than string-bundle are skipped.
    if (bundle->name != L"string-bundle") continue;
    std::vector<uint8_t> bytes;
    // The path attribute goes through GetLocalePath, so "locale:x" becomes "zh-CN/x", and is then
    // read through the mounted file systems. Bundles loaded before a failure stay loaded.
    if (!FS::ReadFile(WNI18N::GetLocalePath(bundle->AttributeOr(L"path", L"")), &bytes)) return false;
    std::wstring error;
    std::unique_ptr<XmlNode> root = ParseXml(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &error);
    if (!root || !WNStringBundle::Load(*root, &error)) return false;
    any = true;
  }
  // True only when at least one bundle was listed and every listed bundle loaded.
  return any;
}

bool InitPlatformCoreConfig() {
  const XmlNode* config = CoreCenter::GetPlatformTpc();
  const XmlNode* core_config = config ? config->Child(L"core") : nullptr;
  Ref<CPlatformCore> core = CoreCenter::GetPlatformCore();
  if (!core_config || !core) return false;
  const std::wstring context = core_config->AttributeOr(L"layout-context", L"");
  // A missing or empty attribute leaves the core's context as it was.
  if (context.empty()) return false;
  core->SetDefaultLayoutContext(context);
  return true;
}

}  // namespace Boot

}  // namespace tessel
