/*
 * Stores each named value as a Value slot in a map, holding either a number or a text. Each setter
 * overwrites the slot entirely and resets the other field, so a getter of the wrong kind fails
 * instead of returning stale data.
 */
#include "VOReduRozoGUI/tessel/Data.h"

namespace tessel {

void CWNData::SetInt(const std::wstring& name, int64_t value) {
  Value& slot = values_[name];
  slot.is_text = false;
  slot.number = value;
  // The text is cleared so that a name switched from text to number keeps no old text.
  slot.text.clear();
}

void CWNData::SetString(const std::wstring& name, const std::wstring& value) {
  Value& slot = values_[name];
  slot.is_text = true;
  slot.number = 0;
  slot.text = value;
}

bool CWNData::GetInt(const std::wstring& name, int64_t* value) const {
  const auto it = values_.find(name);
  // A null out pointer also fails, just as an absent name or the wrong kind does.
  if (it == values_.end() || it->second.is_text || !value) return false;
  *value = it->second.number;
  return true;
}

bool CWNData::GetString(const std::wstring& name, std::wstring* value) const {
  const auto it = values_.find(name);
  if (it == values_.end() || !it->second.is_text || !value) return false;
  *value = it->second.text;
  return true;
}

bool CWNData::Has(const std::wstring& name) const { return values_.count(name) > 0; }

namespace Data {
Ref<CWNData> CreateWNData() { return Ref<CWNData>(new CWNData()); }
}  // namespace Data

}  // namespace tessel
