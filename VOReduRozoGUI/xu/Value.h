#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "VOReduRozoGUI/tessel/RefObject.h"

namespace xu {

using tessel::Ref;
using tessel::RefObject;

// A property value of an element or an event: nothing, a number, a text or a reference-counted
// object (an element, a combo item, a data record). Objects are held with a reference.
class Value {
 public:
  Value() = default;
  Value(int number) : value_(static_cast<int64_t>(number)) {}      // NOLINT: values convert freely
  Value(int64_t number) : value_(number) {}                        // NOLINT
  Value(const wchar_t* text) : value_(std::wstring(text ? text : L"")) {}  // NOLINT
  Value(std::wstring text) : value_(std::move(text)) {}            // NOLINT
  Value(RefObject* object) : value_(Ref<RefObject>(object)) {}     // NOLINT

  bool IsEmpty() const { return std::holds_alternative<std::monostate>(value_); }
  bool IsNumber() const { return std::holds_alternative<int64_t>(value_); }
  bool IsText() const { return std::holds_alternative<std::wstring>(value_); }
  bool IsObject() const { return std::holds_alternative<Ref<RefObject>>(value_); }

  int64_t AsNumber(int64_t fallback = 0) const {
    const int64_t* number = std::get_if<int64_t>(&value_);
    return number ? *number : fallback;
  }
  std::wstring AsText() const {
    const std::wstring* text = std::get_if<std::wstring>(&value_);
    return text ? *text : std::wstring();
  }
  RefObject* AsObject() const {
    const Ref<RefObject>* object = std::get_if<Ref<RefObject>>(&value_);
    return object ? object->get() : nullptr;
  }
  // The object as a T, or null when it is none or of another class.
  template <class T>
  T* AsObjectOf() const {
    return dynamic_cast<T*>(AsObject());
  }

 private:
  std::variant<std::monostate, int64_t, std::wstring, Ref<RefObject>> value_;
};

}  // namespace xu
