#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VOReduRozoGUI/tessel/Package.h"
#include "VOReduRozoGUI/tessel/RefObject.h"
#include "VOReduRozoGUI/tessel/Xml.h"

// The platform: the process's one loaded resource package, its configuration ("platform.xml"
// in the package) and the platform core that creates named objects. The boot (the program's
// start-up) creates the platform object, hands it the deciphered package and mounts the file
// systems the configuration lists. GUI thread only.
namespace tessel {

// The platform core: creates objects by class name for the user-interface framework's custom
// object factory, and knows the layout context (the string-bundle namespace of "@KEY" texts).
class CPlatformCore : public RefObject {
 public:
  using Creator = std::function<HRESULT(Ref<RefObject>* out)>;

  // Registers (or replaces) the creator of a class name.
  void RegisterObjectClass(const std::wstring& class_name, Creator creator);
  // S_OK with a new object; E_INVALIDARG without an out place; REGDB_E_CLASSNOTREG for a class
  // nobody registered; else what the creator answers.
  HRESULT CreateObject(const std::wstring& class_name, Ref<RefObject>* out);

  std::wstring GetDefaultLayoutContext() const { return layout_context_; }
  void SetDefaultLayoutContext(const std::wstring& context) { layout_context_ = context; }

 private:
  std::map<std::wstring, Creator> creators_;
  std::wstring layout_context_;
};

// The platform object that the boot creates first; one per process at a time. Shutdown drops
// the package, the configuration, the file systems and the string bundles.
class CPlatform : public RefObject {
 public:
  void Shutdown();

 private:
  friend HRESULT CreatePlatformObject(Ref<CPlatform>* out);
  CPlatform() = default;
  ~CPlatform() override;
};

// Creates the process's platform object. E_FAIL while another one has not been shut down.
HRESULT CreatePlatformObject(Ref<CPlatform>* out);

namespace CoreCenter {

// Loads the deciphered package into the platform: parses it and its "platform.xml". False,
// with `error` set, without a platform object, for a malformed package, or when the
// configuration is missing or malformed; the platform then holds no package.
bool InitPlatform(const std::vector<uint8_t>& package_bytes, std::wstring* error);

// The package that InitPlatform loaded, or null.
const ResourcePackage* GetPlatformPackage();
// The root element of the loaded "platform.xml", or null.
const XmlNode* GetPlatformTpc();
// The platform core with a reference for the caller, or null without a platform object.
Ref<CPlatformCore> GetPlatformCore();

}  // namespace CoreCenter

// Reads the platform configuration: the string bundles that "<i18n>" lists are loaded into
// WNStringBundle (false when none is listed or one cannot be read); "<core layout-context>"
// becomes the core's default layout context (false when missing or empty).
namespace Boot {
bool InitPlatformI18NConfig();
bool InitPlatformCoreConfig();
}  // namespace Boot

}  // namespace tessel
