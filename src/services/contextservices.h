#pragma once

#include "runtime/context.h"

namespace QVN {
namespace Platform {

// Builds the services every initialized Context owns: the real-time base, matchmaking, the
// room manager, web-API access, live video, party chat (where the back end supports it) and
// streaming transfers. The start-ups hand it in as ContextComponents::makeServices.
void MakeContextServices(Context& context, ContextServices& services);

}  // namespace Platform
}  // namespace QVN
