#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KTConfigFile {
class CKTCommonConfig;
}

// Where our login control keeps what outlives the process (the saved-account lists, the
// accounts logged in on the machine, the quick-login record): named byte values, each written
// whole. The control's store is the suite's shared configuration file; tests use memory. Any
// thread.
namespace korva {

class IValueStore {
 public:
  virtual ~IValueStore() = default;
  // False when the value is missing or cannot be read.
  virtual bool Read(const std::wstring& name, std::vector<uint8_t>* bytes) = 0;
  virtual bool Write(const std::wstring& name, const std::vector<uint8_t>& bytes) = 0;
};

class CMemoryValueStore : public IValueStore {
 public:
  bool Read(const std::wstring& name, std::vector<uint8_t>* bytes) override;
  bool Write(const std::wstring& name, const std::vector<uint8_t>& bytes) override;

 private:
  std::mutex lock_;
  std::map<std::wstring, std::vector<uint8_t>> values_;
};

// The suite's shared configuration file ("KTConfig.dat"): one common value per name.
class CCommonConfigValueStore : public IValueStore {
 public:
  CCommonConfigValueStore();
  ~CCommonConfigValueStore() override;
  bool Read(const std::wstring& name, std::vector<uint8_t>* bytes) override;
  bool Write(const std::wstring& name, const std::vector<uint8_t>& bytes) override;

 private:
  std::mutex lock_;
  std::unique_ptr<KTConfigFile::CKTCommonConfig> config_;
};

// One Windows user's values: a file per name in `folder` (the control's folder in the user's
// local application data), each written whole through a temporary file that replaces it, so
// another user of the machine neither reads nor overwrites them. Names are letters, digits and
// '_' only; any other name is refused.
class CUserFolderValueStore : public IValueStore {
 public:
  explicit CUserFolderValueStore(std::wstring folder) : folder_(std::move(folder)) {}
  bool Read(const std::wstring& name, std::vector<uint8_t>* bytes) override;
  bool Write(const std::wstring& name, const std::vector<uint8_t>& bytes) override;

  // "<local application data>\Lumo\LoginControl" of the user running the process; empty when
  // it cannot be found.
  static std::wstring UserFolder();

 private:
  std::mutex lock_;
  const std::wstring folder_;
};

// What the control keeps, by owner: the quick-login record ("VUQuickLoginInfo"), which the
// suite's programs read from the shared configuration file, goes to `shared`; everything else
// (saved accounts, the machine's logins with their remembered credentials) is the user's own
// and goes to `user`. Neither store is owned.
class CControlValueStore : public IValueStore {
 public:
  CControlValueStore(IValueStore* user, IValueStore* shared) : user_(user), shared_(shared) {}
  bool Read(const std::wstring& name, std::vector<uint8_t>* bytes) override;
  bool Write(const std::wstring& name, const std::vector<uint8_t>& bytes) override;

 private:
  IValueStore* StoreOf(const std::wstring& name) const;
  IValueStore* const user_;
  IValueStore* const shared_;
};

// The store the control uses (a CControlValueStore over the user's folder and the shared
// configuration file, opened on first use); tests swap it and get the old one back.
IValueStore* ControlValueStore();
IValueStore* SetControlValueStoreForTesting(IValueStore* store);

}  // namespace korva
