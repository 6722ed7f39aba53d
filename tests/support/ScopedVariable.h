#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace qln::test
{
/** Sets an environment variable of this process while it lives (a null `value` unsets it), then restores
    what was there (or its absence). For tests that run on one thread. */
class ScopedVariable
{
public:
    ScopedVariable (const char* variableName, const char* value)
        : name (variableName)
    {
        if (const auto* current = std::getenv (name))
            previous = current;

        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedVariable()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

    ScopedVariable (const ScopedVariable&) = delete;
    ScopedVariable& operator= (const ScopedVariable&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};
} // namespace qln::test
