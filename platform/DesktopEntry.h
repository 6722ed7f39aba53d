#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace qln
{
/** Shortcuts on this platform: freedesktop desktop-entry files ("[Desktop Entry]", Type=Application),
    which application menus and desktops list by their file's folder.

    A shortcut's shown name is its file name without the extension, its description becomes the
    "Comment", and its target is started through "Exec": a program directly, a document through
    "xdg-open" with the document as its argument. Paths are quoted and escaped as the desktop-entry
    format requires, so no character of a path can split an argument, start a field code or add a line.
    Any thread; blocking file I/O. */
class DesktopEntry
{
public:
    /** How the target is opened. */
    enum class Launch
    {
        program, // run the target itself
        document // open the target with the desktop's default program for it
    };

    /** What a shortcut file says. */
    struct Link
    {
        juce::String name, description;
        juce::File target;
        juce::File icon;         // "Icon": an image file; empty when the entry names none
        juce::String categories; // "Categories": menu categories, each followed by ";"
        Launch launch = Launch::program;
    };

    /** The file name extension of a shortcut on this platform. */
    static constexpr const char* fileExtension = ".desktop";

    /** Writes (or replaces, in one rename) the shortcut `linkFile`, with an "Icon" (an absolute image file;
        none when empty) and "Categories" (the menu sections the entry is listed in, e.g.
        "AudioVideo;Audio;"; none when empty). Its folder must exist. Returns false when the file cannot be
        written. */
    static bool write (const juce::File& linkFile, const juce::File& target, const juce::String& description,
        Launch launch, const juce::File& icon = {}, const juce::String& categories = {});

    /** Reads a shortcut back; nothing when the file is missing or is no application entry with an
        "Exec" line. */
    static std::optional<Link> read (const juce::File& linkFile);

    /** The "Exec" value for a command (each argument quoted and escaped, before the file's own
        escaping of backslashes and control characters). */
    static juce::String execValue (const juce::StringArray& command);

    /** The command of an "Exec" value, as a launcher splits it. */
    static juce::StringArray parseExecValue (const juce::String& value);

    /** The opener of documents that a document shortcut starts. */
    static constexpr const char* documentOpener = "xdg-open";
};
} // namespace qln
