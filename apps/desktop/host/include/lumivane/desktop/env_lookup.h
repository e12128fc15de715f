#pragma once

#include "lumivane/core/env_lookup.h"

namespace lumivane::desktop {

using core::EnvLookup;
using core::process_env_lookup;

}  // namespace lumivane::desktop
