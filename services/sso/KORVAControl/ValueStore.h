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

// The store the control uses (the shared configuration file, opened on first use); tests swap
// it and get the old one back.
IValueStore* ControlValueStore();
IValueStore* SetControlValueStoreForTesting(IValueStore* store);

}  // namespace korva
