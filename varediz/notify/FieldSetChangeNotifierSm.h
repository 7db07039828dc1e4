#pragma once

#include <utility>
#include <vector>

#include "varediz/notify/FieldSetChangeNotificationRegistry.h"

namespace PolicyMap {

/// Rewrites the policies that match on a field set when its `currCfg` changes, when it is deleted, and when it appears
/// with a `currCfg` already. One that appears without triggers nothing until it gets one. Replacing an entry of the
/// configuration raises the runtime's re-instantiation error.
class FieldSetChangeNotifierSm : public RegistryReactor<FieldSetChangeNotificationRegistry> {
 public:
  static Selto::Ptr<FieldSetChangeNotifierSm> FieldSetChangeNotifierSmIs(FieldSetChangeNotificationRegistry* registry);
  explicit FieldSetChangeNotifierSm(FieldSetChangeNotificationRegistry* registry);
  /// Counts as the deletion of every field set.
  ~FieldSetChangeNotifierSm() override;

  SELTO_HANDLED_VALUE(fieldSetConfig, Selto::silent, Selto::Ptr<const Classification::FieldSetConfig>,
                      watchFieldSetConfig);

  /// Starts to follow each field set that is configured. Without a configuration, all count as deleted.
  void handleFieldSetConfig();

 private:
  class FieldSetSm;

  void watchFieldSetConfig();
  template <class Field>
  void handleFieldSet(FsType fsType, Field field, const Selto::String& fieldSetName);

  std::vector<Selto::Watch> collectionWatches_;
  Vek::NestedReactors<std::pair<FsType, Selto::String>, FieldSetSm> fieldSetSm_;
};

}  // namespace PolicyMap
