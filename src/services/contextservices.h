#pragma once

#include "runtime/context.h"

namespace QVN {
namespace Platform {

// Builds the services every initialized Context owns: the real-time base, matchmaking, the
// room manager, web-API access, live video, party chat (where the back end supports it) and
// streaming transfers. The start-ups install it with SetContextServicesMaker.
void MakeContextServices(Context& context, ContextServices& services);

// Installs MakeContextServices as the Context's services maker.
void InstallContextServices();

}  // namespace Platform
}  // namespace QVN
