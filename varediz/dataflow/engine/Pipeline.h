#pragma once

#include <optional>
#include <string_view>
#include <type_traits>

#include "platform/runtime/Trace.h"
#include "varediz/dataflow/engine/Converter.h"

// What the pipelines of all converters are written with. They trace at level 7 the statement that they carry out and
// each write, and at level 6 why they stop short.

/// Traces to the converter's facility, in any class that has its `traceHandle()`.
#define DATAFLOW_TRACE(level, ...) VEK_TRACE_TO(traceHandle(), level, __VA_ARGS__)

/// Checks a pointer argument of a converter, given as the call of its accessor.
#define DATAFLOW_REQUIRE(argument) \
  VEK_ASSERT_AS(argument, #argument " && \"Pointer SM args cannot be null unless they are marked Optional\"")

/// Ends the pipeline unless the condition holds. `expression` stands for it in the trace.
#define DATAFLOW_FILTER(condition, expression)                                    \
  do {                                                                            \
    if (!(condition)) {                                                           \
      DATAFLOW_TRACE(6, "filter( {} ) failed, terminating pipeline", expression); \
      return;                                                                     \
    }                                                                             \
  } while (false)

namespace PolicyMap::Dataflow {

/// The key of what a walk over `Collection` yields.
template <class Collection>
const typename Collection::Key& keyOf(const typename Collection::Walk::value_type& member) {
  if constexpr (std::is_same_v<typename Collection::Value, Selto::Present>) {
    return member;
  } else {
    return member.first;
  }
}

/// An optional value as traces show it.
template <class T>
Selto::String shown(const std::optional<T>& value) {
  if (!value) return "None";
  if constexpr (std::is_same_v<T, Selto::Present>) {
    return "Optional( Unit )";
  } else {
    return Selto::format("Optional( {} )", *value);
  }
}

template <class T>
std::optional<T> optionalIf(bool present, T value) {
  return present ? std::optional(std::move(value)) : std::nullopt;
}

/// The presence of a set's member as traces show it.
inline Selto::String shownMember(bool present) { return shown(optionalIf(present, Selto::Present())); }

/// Runs `body` on every member of a collection, without yielding. It may change the collection.
template <class Collection, class Body>
void flatten(const Converter& converter, std::string_view name, const Collection& collection, Body body) {
  VEK_TRACE_TO(converter.traceHandle(), 6, " foreach( {} ) flattening {} elements", name, collection.size());
  for (const auto& member : collection) {
    VEK_TRACE_TO(converter.traceHandle(), 9, "Flattening element: {}", keyOf<Collection>(member));
    body(member);
  }
}

/// For a value that carries its own key, and is about to be written to `path` under `key`.
template <class Key>
void checkIntoKey(std::string_view path, const Key& internalKey, const Key& key) {
  VEK_ASSERT_MSG(internalKey == key,
                 "In \"into( {} )\" the value inserted in the into statement has internal key: {}, but the key "
                 "specified in the into is: {}",
                 path, internalKey, key);
}

}  // namespace PolicyMap::Dataflow
