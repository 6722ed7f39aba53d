#include "platform/DesktopEntry.h"

#include "platform/FileTransfer.h"

namespace qln
{
namespace
{
// An entry is read, never run: a launcher reads its Exec line. Nobody but its owner may change it.
constexpr int entryPermissions = 0644;
const char* const groupHeader = "[Desktop Entry]";
const char* const charactersEscapedInQuotes = "\"`$\\";

/** The escapes of the format's string values: backslash and the control characters. */
juce::String escapeValue (const juce::String& text)
{
    return text.replace ("\\", "\\\\").replace ("\n", "\\n").replace ("\t", "\\t").replace ("\r", "\\r");
}

juce::String unescapeValue (const juce::String& text)
{
    juce::String result;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c != '\\' || p.isEmpty())
        {
            result << juce::String::charToString (c);
            continue;
        }

        switch (const auto escaped = p.getAndAdvance())
        {
            case 's': result << " "; break;
            case 'n': result << "\n"; break;
            case 't': result << "\t"; break;
            case 'r': result << "\r"; break;
            default: result << juce::String::charToString (escaped); break;
        }
    }

    return result;
}

juce::String quoteArgument (const juce::String& argument)
{
    juce::String quoted ("\"");

    for (auto p = argument.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (juce::String (charactersEscapedInQuotes).containsChar (c))
            quoted << "\\";

        quoted << juce::String::charToString (c);
    }

    // A percent sign starts a field code everywhere in the line, also inside quotes.
    return (quoted + "\"").replace ("%", "%%");
}
} // namespace

juce::String DesktopEntry::execValue (const juce::StringArray& command)
{
    juce::StringArray quoted;

    for (const auto& argument : command)
        quoted.add (quoteArgument (argument));

    return quoted.joinIntoString (" ");
}

juce::StringArray DesktopEntry::parseExecValue (const juce::String& value)
{
    juce::StringArray command;
    juce::String current;
    bool inArgument = false, inQuotes = false;

    for (auto p = value.replace ("%%", "%").getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (inQuotes)
        {
            if (c == '"')
                inQuotes = false;
            else if (c == '\\' && ! p.isEmpty() && juce::String (charactersEscapedInQuotes).containsChar (*p))
                current << juce::String::charToString (p.getAndAdvance());
            else
                current << juce::String::charToString (c);
        }
        else if (c == ' ' || c == '\t')
        {
            if (inArgument)
                command.add (current);

            current.clear();
            inArgument = false;
        }
        else
        {
            inArgument = true;

            if (c == '"')
                inQuotes = true;
            else
                current << juce::String::charToString (c);
        }
    }

    if (inArgument)
        command.add (current);

    return command;
}

bool DesktopEntry::write (const juce::File& linkFile, const juce::File& target, const juce::String& description,
    Launch launch, const juce::File& icon, const juce::String& categories)
{
    juce::StringArray command;

    if (launch == Launch::document)
        command.add (documentOpener);

    command.add (target.getFullPathName());

    juce::StringArray lines;
    lines.add (groupHeader);
    lines.add ("Type=Application");
    lines.add ("Name=" + escapeValue (linkFile.getFileNameWithoutExtension()));
    lines.add ("Comment=" + escapeValue (description));
    lines.add ("Exec=" + escapeValue (execValue (command)));

    if (icon != juce::File())
        lines.add ("Icon=" + escapeValue (icon.getFullPathName()));

    if (categories.isNotEmpty())
        lines.add ("Categories=" + escapeValue (categories));

    lines.add ("Terminal=false");

    const auto text = lines.joinIntoString ("\n") + "\n";
    return FileTransfer::writeFile (linkFile, text.toRawUTF8(), text.getNumBytesAsUTF8(), entryPermissions);
}

std::optional<DesktopEntry::Link> DesktopEntry::read (const juce::File& linkFile)
{
    if (! linkFile.existsAsFile())
        return std::nullopt;

    juce::StringArray lines;
    lines.addLines (linkFile.loadFileAsString());

    juce::StringPairArray values;
    bool inGroup = false;

    for (const auto& line : lines)
    {
        if (line.startsWithChar ('['))
            inGroup = line.trimEnd() == groupHeader;
        else if (inGroup && line.containsChar ('=') && ! line.startsWithChar ('#'))
            values.set (line.upToFirstOccurrenceOf ("=", false, false).trim(),
                unescapeValue (line.fromFirstOccurrenceOf ("=", false, false).trimStart()));
    }

    const auto command = parseExecValue (values["Exec"]);

    if (values["Type"] != "Application" || command.isEmpty())
        return std::nullopt;

    Link link;
    link.name = values["Name"];
    link.description = values["Comment"];
    link.categories = values["Categories"];

    if (const auto icon = values["Icon"]; juce::File::isAbsolutePath (icon))
        link.icon = juce::File (icon);
    link.launch = command.size() > 1 && command[0] == documentOpener ? Launch::document : Launch::program;

    const auto& target = command[link.launch == Launch::document ? 1 : 0];

    if (! juce::File::isAbsolutePath (target))
        return std::nullopt;

    link.target = juce::File (target);
    return link;
}
} // namespace qln
