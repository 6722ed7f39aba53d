#pragma once

namespace qln
{
/** True when the processor this runs on executes AVX instructions (always false off x86). The engine's
    vector paths ask once, when they are built. Safe during static initialisation. */
bool processorHasAvx() noexcept;
} // namespace qln
