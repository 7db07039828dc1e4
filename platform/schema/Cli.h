#pragma once

#include "platform/runtime/Node.h"

namespace Cli::Session {

/// The state of configuration sessions. Policies only hold it for their platform.
class Status : public Selto::Node {};

}  // namespace Cli::Session
