// qln-render: levels an audio file offline with the engine and prints its loudness figures.
#include "tools/render/OfflineRender.h"

#include <cstdio>
#include <iostream>

#include <unistd.h>

namespace
{
constexpr int exitBadInput = 2;
constexpr double progressAboveSeconds = 180.0; // shorter files finish before progress would help

/** Percent done on standard error, rewritten in place, for long files rendered at a terminal. */
qln::render::RenderProgress terminalProgress()
{
    if (isatty (STDERR_FILENO) == 0)
        return {};

    return [shown = -1] (double doneSeconds, double totalSeconds) mutable
    {
        if (totalSeconds <= progressAboveSeconds)
            return;
        const int percent = (int) (100.0 * doneSeconds / totalSeconds);
        if (percent == shown)
            return;
        shown = percent;
        std::fprintf (stderr, "\rqln-render: %3d %%", percent);
        if (percent >= 100)
            std::fputc ('\n', stderr);
        std::fflush (stderr);
    };
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    qln::render::RenderOptions options;
    if (const auto error = qln::render::parseRenderArguments (arguments, options); error.isNotEmpty())
    {
        std::cerr << "qln-render: " << error << std::endl;
        return exitBadInput;
    }

    const auto result = qln::render::renderFile (options, terminalProgress());
    if (result.error.isNotEmpty())
    {
        std::cerr << "qln-render: " << result.error << std::endl;
        return exitBadInput;
    }

    std::cout << qln::render::describe (result) << std::endl;
    return 0;
}
