#pragma once

#include "platform/runtime/Entity.h"

namespace Vek {

/// A directory of named entities of any type. Storing another entity under a name replaces it in one change.
class Dir : public Selto::Node {
 public:
  explicit Dir(Selto::String name = {}) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  SELTO_MAP(entityPtr, 266, Selto::String, Selto::Ptr<Selto::Node>);

  /// Null when the name is absent or holds something else than a T.
  template <class T>
  Selto::Ptr<T> entity(const Selto::String& name) const {
    return entityPtr(name).template as<T>();
  }
};

}  // namespace Vek
