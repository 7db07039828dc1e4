#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <set>
#include <vector>

#include "platform/net/Address.h"
#include "platform/runtime/Reactor.h"
#include "platform/schema/Forward.h"
#include "varediz/types/Enums.h"
#include "varediz/types/MatchOption.h"
#include "varediz/types/TunnelInfo.h"

namespace PolicyMap {

class AclSm;
class ClassMapSm;
class ClassMapSmCommonData;
class PolicyMapGlobalData;
class PolicyMapSmCommonData;

/// What one class of one policy matches for one option: IPv4, IPv6 or MAC.
///
/// It keeps an AclSm for each access list that the match names and that is configured, or else one for the inline
/// rules. It also registers for changes of all that the match names: lists, field sets, UDF aliases, application
/// profiles and GRE tunnels. The registries hold it, so its owner, the class, must call `cleanup` before it lets go.
class ClassMapMatchSm : public Vek::Reactor {
 public:
  ClassMapMatchSm(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                  const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
                  const Selto::Ptr<ClassMapSmCommonData>& classCommonData,
                  const Selto::Ptr<const ClassMapMatch>& classMapMatch);
  ~ClassMapMatchSm() override;

  /// Takes the constructor's arguments.
  template <class... Args>
  static Selto::Ptr<ClassMapMatchSm> ClassMapMatchSmIs(Args&&... arguments) {
    return Vek::makeActive<ClassMapMatchSm>(std::forward<Args>(arguments)...);
  }

  SELTO_FIXED(globalCommonData, Selto::Ptr<PolicyMapGlobalData>);
  SELTO_FIXED(policyCommonData, Selto::Ptr<PolicyMapSmCommonData>);
  SELTO_FIXED(classCommonData, Selto::Ptr<ClassMapSmCommonData>);
  /// A later one must be of the same option, and not null.
  SELTO_HANDLED_VALUE(classMapMatch, Selto::silent, Selto::Ptr<const ClassMapMatch>, followClassMapMatch);
  /// The owner sets it before `initialized`.
  SELTO_VALUE(classMapMatchStatus, Selto::silent, Selto::Ptr<ClassMapMatchStatus>);
  SELTO_READABLE(aclType, Selto::silent, Acl::AclType);
  /// By sequence number. The raw match is at 0.
  SELTO_SHARED_MAP(aclSm, Selto::silent, uint32_t, AclSm, seq);
  SELTO_READABLE(aclTypeConfig, Selto::silent, Selto::Ptr<const Acl::AclTypeConfig>);
  SELTO_HANDLED_VALUE(initialized, Selto::silent, bool, handleInitialized);
  /// The lists under which this machine registered when it last handled a whole match.
  SELTO_MAP(aclName, Selto::silent, uint32_t, Selto::String);

  /// IPv4 while there is no match.
  ClassMapMatchOption option() const;

  virtual void handleInitialized();
  virtual void cleanup();

  /// To be called when the list of that name is added to, replaced in or removed from the configuration.
  void handleAcl(const Selto::String& name);

  /// Processes the lists in sequence order, and stops once the global `error` is set. Both arguments are ignored.
  virtual void processRules(const Selto::Ptr<ClassMapSm>& classMapSm, ClassMapMatchOption option);

  Selto::String strDesc() const;

 protected:
  virtual void handleClassMapMatch();
  /// Brings the AclSm of one sequence number, and the raw match, into line with the configuration. `withUpdate` opens
  /// an update bracket for it, and `keepAclCounter` spares the counters of a list that goes.
  virtual void handleSeq(uint32_t seq, bool withUpdate, bool keepAclCounter);
  /// The result is neither stored nor initialized.
  virtual Selto::Ptr<AclSm> createAclSm(uint32_t seq, const Selto::Ptr<const Acl::AclConfig>& aclConfig,
                                        const Selto::String& name);

 private:
  using Names = std::set<Selto::String>;

  /// One kind of field set: what the registry calls it, and the names under which this machine is registered.
  struct FieldSetKind {
    FieldSetType type;
    Ovnet::AddressFamily family;
    Names& registered;
  };

  void watchClassMapMatch();
  void followClassMapMatch();

  void dropStaleAclSms(const Names& named);
  void dropStaleAclNames(const Names& named);
  void handleAclEntry(uint32_t seq, bool keepAclCounter);
  void handleRawMatch();
  void installAclSm(const Selto::Ptr<AclSm>& created);
  void removeAclSm(const Selto::Ptr<AclSm>& removed);
  void withdrawAclCounter(const Selto::String& name);

  /// Moves this policy and class from one list to another in the global index. An empty name stands for none.
  void updateAclData(const Selto::String& oldName, const Selto::String& newName);
  void withdrawAclData(const Selto::String& name);

  bool mayRegister(const char* operation, bool hasRegistry, bool acceptsMac, std::string_view refusal) const;
  std::vector<FieldSetKind> fieldSetKinds();
  void handleFieldSetRegistry();
  void handleUdfRegistry();
  void handleAppProfileRegistry();
  void handleTunnelStatusRegistry();
  void cleanupRegistrations();

  Selto::Watch aclWatch_;
  /// The structured filter of the match last handled, once one has been.
  std::optional<Selto::Ptr<const Classification::StructuredFilter>> handledFilter_;
  Names v4PrefixFieldSetName_;
  Names v6PrefixFieldSetName_;
  Names l4PortFieldSetName_;
  Names vlanFieldSetName_;
  Names integerFieldSetName_;
  Names macAddrFieldSetName_;
  Names serviceFieldSetName_;
  Names udfAliasName_;
  Names profileName_;
  /// Every pair that the match has ever named.
  std::set<GreTunnelEndPointInfo> tunnelEndPoints_;
};

Selto::Ptr<ClassMapMatchSm> classMapMatchSmFactory(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                                                   const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
                                                   const Selto::Ptr<ClassMapSmCommonData>& classCommonData,
                                                   const Selto::Ptr<const ClassMapMatch>& classMapMatch);

std::ostream& operator<<(std::ostream& stream, const ClassMapMatchSm* matchSm);

}  // namespace PolicyMap
