#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "VOReduRozoGUI/tessel/RefObject.h"

namespace tessel {

// A small name-value record that callers attach to user-interface elements (a message-box
// button carries its identifier as "ID"). Values are 64-bit numbers or texts; setting a name
// again replaces its value, whatever its kind. GUI thread only.
class CWNData : public RefObject {
 public:
  void SetInt(const std::wstring& name, int64_t value);
  void SetString(const std::wstring& name, const std::wstring& value);
  // False, leaving `value` unchanged, when the name is absent or holds the other kind.
  bool GetInt(const std::wstring& name, int64_t* value) const;
  bool GetString(const std::wstring& name, std::wstring* value) const;
  bool Has(const std::wstring& name) const;

 private:
  struct Value {
    bool is_text = false;
    int64_t number = 0;
    std::wstring text;
  };
  std::map<std::wstring, Value> values_;
};

namespace Data {
// A new, empty record.
Ref<CWNData> CreateWNData();
}  // namespace Data

}  // namespace tessel
