/*
 * Rewrites the policies that mirror to a session when that session changes in the mirroring
 * configuration. The registry files mirror actions by session name, and the notifier it creates
 * during construction watches the configuration and the sessions in it. A change runs from a watch
 * through a handler to rewriteUsers, which looks the name up in the registry and passes the entry
 * on for rewriting. That entry is the only link between the two sides, so a session nobody mirrors
 * to is still watched but its changes end there.
 */
#include "varediz/notify/MirrorChangeNotificationRegistry.h"

#include "platform/schema/Mirroring.h"
#include "platform/schema/PolicyConfig.h"
#include "varediz/actions/MirrorActionSm.h"
#include "varediz/notify/RegistryPattern.h"
#include "varediz/types/ClassMapSmCommonData.h"

VEK_TRACE_FACILITY("Varediz");

// __VA_OPT__ drops the comma when the text has no arguments, as in handleInitialized.
#define TRACE_REGISTRY(level, text, ...) \
  VEK_TRACE(level, "MirrorChangeNotificationRegistry::{}" text, __func__ __VA_OPT__(, ) __VA_ARGS__)

#define TRACE_USERS(notifiee, sessionName)                                                                          \
  TRACE_REGISTRY(5,                                                                                                 \
                 " - Now the policy-map with name={} has {} mirrorActionSms in v4 rules and {} mirrorActionSms in " \
                 "v6 rules matching on session name: {}",                                                           \
                 (notifiee)->policyName(), (notifiee)->mirrorActionSmV4().size(),                                   \
                 (notifiee)->mirrorActionSmV6().size(), sessionName)

namespace PolicyMap {
namespace {

using Pattern = RegistryPattern<MirrorChangeNotification>;

// The callback raises the action resolution version of the class behind each IPv4 and IPv6 user.
// It does so once per user, so a class with two users goes up by two; only the fact that the
// number moved carries meaning here, not the distance.
void triggerRewriteOnMirrorChange(PolicyUpdateReason reason, const Selto::String& sessionName,
                                  const Selto::Ptr<const MirrorChangeNotification>& notification) {
  VEK_TRACE(8, "{} - updateReason: {}, session name: {}", __func__, reason, sessionName);
  const TraceRewrite trace{__func__};
  Pattern::rewrite(notification, reason, sessionName, [&](MirrorChangeNotifiee& notifiee, const auto& request) {
    trace(notifiee, request);
    for (const auto option : Option::ip) {
      for (const auto& user : Pattern::setOf(notifiee, option)) user->classCommonData()->actionResolutionVersionInc();
    }
  });
}

}  // namespace

MirrorChangeNotificationRegistry::MirrorChangeNotificationRegistry(
    Selto::Ptr<const Mirroring::Config> mirroringHwConfig)
    : mirroringHwConfig_(std::move(mirroringHwConfig)) {
  // Must come after mirroringHwConfig_ is set, because the notifier made here reads the
  // configuration from the registry in its own constructor.
  handleInitialized();
}

MirrorChangeNotificationRegistry::~MirrorChangeNotificationRegistry() {
  // The entries go before the notifier, so a session change that still reached the notifier would
  // find no users and request nothing.
  sessionNameToPolicyDelAll();
  mirrorChangeNotifierSmDel();
}

void MirrorChangeNotificationRegistry::handleInitialized() {
  TRACE_REGISTRY(8, "");
  mirrorChangeNotifierSmIs(this);
}

void MirrorChangeNotificationRegistry::addNotifiee(const Selto::String& sessionName,
                                                   const Selto::Ptr<MirrorActionSm>& mirrorActionSm) {
  // The action is dereferenced before the name is tested, so it must not be null even when the
  // name is empty.
  TRACE_REGISTRY(8, " - adding {} to notifiee list of session {}", *mirrorActionSm, sessionName);
  if (sessionName.empty()) {
    TRACE_REGISTRY(5, "empty session name");
    return;
  }
  const auto notifiee = Pattern::addForClass(*this, sessionNameToPolicy_, sessionName, mirrorActionSm);
  TRACE_USERS(notifiee, sessionName);
}

void MirrorChangeNotificationRegistry::deleteNotifiee(const Selto::String& sessionName,
                                                      const Selto::Ptr<MirrorActionSm>& mirrorActionSm) {
  TRACE_REGISTRY(8, " - removing {} from notifiee list of session {}", *mirrorActionSm, sessionName);
  if (sessionName.empty()) {
    TRACE_REGISTRY(5, " empty session name");
    return;
  }
  const auto removal = Pattern::remove(*this, sessionNameToPolicy_, sessionName, mirrorActionSm);
  if (!removal) return;

  TRACE_USERS(removal->notifiee, sessionName);
  // policyLeft tells that the policy itself dropped out of the session's entry, not just one of
  // its actions. The result still carries the notifiee, so its name can be traced after the
  // removal.
  if (!removal->policyLeft) return;
  TRACE_REGISTRY(5, " - now removing policy {} from set of policies matching on {}", removal->notifiee->policyName(),
                 sessionName);
  TRACE_REGISTRY(5, " - mirror session with name {} contains {} policies matching on it.", sessionName,
                 removal->policies);
}

Selto::Ptr<MirrorChangeNotificationRegistry> mirrorChangeNotificationRegistryFactory(
    Selto::Ptr<const Mirroring::Config> mirroringHwConfig) {
  return Selto::make<MirrorChangeNotificationRegistry>(std::move(mirroringHwConfig));
}

Selto::Ptr<MirrorChangeNotifierSm> MirrorChangeNotifierSm::MirrorChangeNotifierSmIs(
    MirrorChangeNotificationRegistry* registry) {
  return Vek::makeActive<MirrorChangeNotifierSm>(registry);
}

MirrorChangeNotifierSm::MirrorChangeNotifierSm(MirrorChangeNotificationRegistry* registry) : RegistryReactor(registry) {
  // Setting the configuration is what starts the watches. Without a registry there is nothing to
  // watch and the notifier stays idle.
  if (registry) mirroringHwConfigIs(registry->mirroringHwConfig());
}

// Moves the watch on the session collection to the new configuration, then takes in its sessions,
// then drops the rest. A session object shared by the old and the new configuration is recognised
// in mirroringSessionIs and causes no rewrite.
void MirrorChangeNotifierSm::watchMirroringHwConfig() {
  const auto config = mirroringHwConfig();
  sessionsWatch_ = watch(config, Mirroring::Config::sessionField, [this](const Selto::String& sessionName) {
    // Runs for added and removed names alike. The first call acts on a removal only, the second
    // brings sessions_ into line with the configuration, so between them each case is covered
    // once.
    handleMirrorSessionName(sessionName);
    followSession(sessionName);
  });
  if (config) {
    for (const auto& [name, session] : config->session()) mirroringSessionIs(session);
  }
  // Without a configuration the condition holds for every entry and the map ends up empty. The
  // null test has to stand first, as the second test goes through the pointer.
  std::erase_if(sessions_, [&](const auto& watched) { return !config || !config->sessionHas(watched.first); });
}

void MirrorChangeNotifierSm::followSession(const Selto::String& sessionName) {
  if (!mirroringHwConfig()) return;
  if (const auto session = mirroringHwConfig()->session(sessionName)) {
    mirroringSessionIs(session);
  } else {
    mirroringSessionDel(sessionName);
  }
}

Selto::Ptr<const Mirroring::Session> MirrorChangeNotifierSm::mirroringSession(const Selto::String& sessionName) const {
  const auto watched = sessions_.find(sessionName);
  // Uses find rather than operator[], which would add an empty entry for an unknown name.
  return watched == sessions_.end() ? nullptr : watched->second.session;
}

void MirrorChangeNotifierSm::mirroringSessionIs(const Selto::Ptr<const Mirroring::Session>& session) {
  if (!session) Selto::raiseNullArgument("mirroringSession");
  const Selto::String name = session->name();
  // Read before the entry is overwritten, since it decides about the rewrite: a first session with
  // identifier 0 is only watched, a first one with identifier 7 rewrites, and one that takes the
  // place of another rewrites even with 0.
  const auto former = mirroringSession(name);
  if (former == session) return;

  const auto handleId = [this, name] { handleMirrorSessionId(name); };
  // Overwriting the entry also replaces the former session's watch, so a late change of that
  // session's identifier no longer counts for this name.
  sessions_[name] = {session, watch(session, Mirroring::Session::sessionIdField, handleId)};
  // A session that comes with its identifier changes where its users mirror to, as a change of identifier does.
  if (former || session->sessionId() != 0) handleId();
}

Selto::Ptr<const Mirroring::Session> MirrorChangeNotifierSm::mirroringSessionDel(const Selto::String& sessionName) {
  // Taking the node out ends the watch when this function returns, while the session itself goes
  // back to the caller. An unknown name gives an empty node and so null.
  const auto watched = sessions_.extract(sessionName);
  return watched ? watched.mapped().session : nullptr;
}

void MirrorChangeNotifierSm::handleMirrorSessionName(const Selto::String& sessionName) {
  VEK_TRACE(8, "MirrorChangeNotifierSm::{} - session name: {}", __func__, sessionName);
  // The name is still configured, so this is an addition or replacement, which mirroringSessionIs
  // deals with.
  if (mirroringHwConfig()->sessionHas(sessionName)) return;
  VEK_TRACE(5, "MirrorChangeNotifierSm::{} - session: {} is deleted from mirror config", __func__, sessionName);
  rewriteUsers(sessionName, __func__, "deletion");
}

void MirrorChangeNotifierSm::handleMirrorSessionId(const Selto::String& sessionName) {
  VEK_TRACE(8, "MirrorChangeNotifierSm::{} - session name: {}", __func__, sessionName);
  rewriteUsers(sessionName, __func__, "id change");
}

void MirrorChangeNotifierSm::rewriteUsers(const Selto::String& sessionName, std::string_view handler,
                                          std::string_view change) const {
  // handler and change only word the traces. No registry and no entry for the name are treated
  // alike: nobody has to be told.
  const auto notification = registry() ? registry()->sessionNameToPolicy(sessionName) : nullptr;
  if (!notification) {
    VEK_TRACE(5, "MirrorChangeNotifierSm::{} - no policies have mirror action with session name: {}", handler,
              sessionName);
    return;
  }
  VEK_TRACE(2, "MirrorChangeNotifierSm::{} - handling {} of mirror session: {}", handler, change, sessionName);
  triggerRewriteOnMirrorChange(PolicyUpdateReason::policy, sessionName, notification);
}

}  // namespace PolicyMap
