#pragma once

#include <cstddef>

#include "Util/RefCounted.h"

namespace tessel {

// Base of the user-interface objects (elements, records, listener sinks): a plain reference
// count for objects that live on the GUI thread only. An object starts with no reference; the
// first Ref takes one and the last Release deletes it. Every live object is counted, so tests
// can see leaks and double releases (LiveObjectCount).
class RefObject {
 public:
  void AddRef() const { ++ref_count_; }
  void Release() const;
  int RefCount() const { return ref_count_; }

  // Objects alive in the process now (all threads' objects, but only the GUI thread makes them).
  static size_t LiveObjectCount();

 protected:
  RefObject();
  RefObject(const RefObject&) = delete;
  RefObject& operator=(const RefObject&) = delete;
  virtual ~RefObject();

 private:
  mutable int ref_count_ = 0;
};

// The program's smart pointer for these objects: the base library's scoped_refptr.
template <class T>
using Ref = scoped_refptr<T>;

}  // namespace tessel
