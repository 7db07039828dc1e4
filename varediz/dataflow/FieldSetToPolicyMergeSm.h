/*
 * Declares the converter that turns the registry's notifications into the status's index of
 * field-set uses, together with two ways to create it. The registry is held as const and only
 * read, while the status is written. Reports from the registry enter through the inputs that
 * sourceOf builds and pass through handleUse to addUse or removeUse.
 */
#pragma once

#include "platform/schema/Forward.h"
#include "platform/schema/PolicyEnums.h"
#include "varediz/dataflow/engine/Converter.h"

namespace PolicyMap {

class FieldSetChangeNotificationRegistry;

/// Publishes which policies use which field set. Once it is ready, `fieldSetToPolicy` of the status holds exactly what
/// the registry holds, and no empty entry.
class FieldSetToPolicyMergeSm final : public Dataflow::Converter {
 public:
  /// Neither pointer may be null.
  FieldSetToPolicyMergeSm(Selto::Ptr<const FieldSetChangeNotificationRegistry> registry,
                          Selto::Ptr<PolicyMapTypeStatus> status, const Qox::SmControl& control);

  static Selto::Ptr<FieldSetToPolicyMergeSm> FieldSetToPolicyMergeSmIs(
      const Selto::Ptr<const FieldSetChangeNotificationRegistry>& fsRegistry,
      const Selto::Ptr<PolicyMapTypeStatus>& pmapTypeStatus, const Qox::SmControl& control);

  SELTO_FIXED(fsRegistry, Selto::Ptr<const FieldSetChangeNotificationRegistry>);
  SELTO_FIXED(pmapTypeStatus, Selto::Ptr<PolicyMapTypeStatus>);

 private:
  using Index = Dataflow::KeyedOutput<FsType, Selto::String, Selto::String>;

  // A template because each of the registry's collections is named by its own field constant,
  // whose type may differ.
  template <class Field>
  Dataflow::Source sourceOf(FsType fsType, Field field, std::string_view stream, std::string_view attribute,
                            std::string_view childName);
  void handleUse(FsType fsType, const Selto::String& fsName, const Selto::String& policyName, bool used);
  void addUse(FsType fsType, const Selto::String& fsName, const Selto::String& policyName);
  void removeUse(FsType fsType, const Selto::String& fsName, const Selto::String& policyName);
  // Returns false if the walk stopped before its end.
  bool deleteStaleUses();

  // Null until the constructor sets it from addOutput, which happens before the sources are
  // started.
  Index* index_ = nullptr;
};

// A plain function with the same arguments and result as the static creator, to which it forwards.
inline Selto::Ptr<FieldSetToPolicyMergeSm> fieldSetToPolicyMergeSmFactory(
    const Selto::Ptr<const FieldSetChangeNotificationRegistry>& fsRegistry,
    const Selto::Ptr<PolicyMapTypeStatus>& pmapTypeStatus, const Qox::SmControl& control) {
  return FieldSetToPolicyMergeSm::FieldSetToPolicyMergeSmIs(fsRegistry, pmapTypeStatus, control);
}

}  // namespace PolicyMap
