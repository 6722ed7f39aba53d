#include "engine/ProcessorFeatures.h"

namespace qln
{
bool processorHasAvx() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init(); // an engine may be built during static initialisation, before libgcc's own call
    return __builtin_cpu_supports ("avx");
#else
    return false;
#endif
}
} // namespace qln
