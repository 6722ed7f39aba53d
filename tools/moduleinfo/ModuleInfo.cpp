#include "tools/moduleinfo/ModuleInfo.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <type_traits>

namespace qln::vst3
{
namespace
{
using Steinberg::char16;
using Steinberg::char8;
using Steinberg::int32;
using Steinberg::PClassInfo;
using Steinberg::PClassInfo2;
using Steinberg::PClassInfoW;
using Steinberg::PFactoryInfo;

/** A zero-terminated text in a fixed-size field; a field filled to its end without a terminator is
    taken whole rather than read past. */
template <typename Char, std::size_t size>
std::basic_string<Char> fieldText (const Char (&field)[size])
{
    return std::basic_string<Char> (field, (std::size_t) (std::find (field, field + size, Char {}) - field));
}

void appendUtf8 (std::string& out, char32_t c)
{
    if (c < 0x80)
    {
        out += (char) c;
    }
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}

/** UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD rather than invalid UTF-8. */
std::string utf8FromUtf16 (const std::u16string& text)
{
    constexpr char32_t replacementCharacter = 0xfffd;
    const auto isHighSurrogate = [] (char32_t c) { return c >= 0xd800 && c <= 0xdbff; };
    const auto isLowSurrogate = [] (char32_t c) { return c >= 0xdc00 && c <= 0xdfff; };

    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char32_t c = text[i];
        if (isHighSurrogate (c) && i + 1 < text.size() && isLowSurrogate (text[i + 1]))
            appendUtf8 (out, 0x10000 + ((c - 0xd800) << 10) + ((char32_t) text[++i] - 0xdc00));
        else if (isHighSurrogate (c) || isLowSurrogate (c))
            appendUtf8 (out, replacementCharacter);
        else
            appendUtf8 (out, c);
    }
    return out;
}

template <std::size_t size>
std::string utf8Field (const char16 (&field)[size])
{
    static_assert (std::is_same_v<char16, char16_t>, "the SDK's UTF-16 characters on this platform");
    return utf8FromUtf16 (fieldText (field));
}

/** The 8-bit forms carry their texts in UTF-8 already. */
template <std::size_t size>
std::string utf8Field (const char (&field)[size])
{
    return fieldText (field);
}

std::vector<std::string> splitSubCategories (const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size())
    {
        const auto end = std::min (text.find ('|', start), text.size());
        if (end > start)
            parts.push_back (text.substr (start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string quoted (const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if ((unsigned char) c < 0x20)
                {
                    char escaped[8];
                    std::snprintf (escaped, sizeof (escaped), "\\u%04x", (unsigned) c);
                    out += escaped;
                }
                else
                {
                    out += c; // UTF-8 passes through
                }
        }
    }
    return out + "\"";
}

/** Lines of the file at their nesting depth; every line ends in CR LF. */
class JsonLines
{
public:
    void line (int depth, const std::string& text)
    {
        constexpr int spacesPerLevel = 2;
        json.append ((std::size_t) (depth * spacesPerLevel), ' ');
        json += text;
        json += "\r\n";
    }

    void member (int depth, const std::string& key, const std::string& value)
    {
        line (depth, quoted (key) + ": " + value + ",");
    }
    void open (int depth, const std::string& key, char bracket) { line (depth, quoted (key) + ": " + bracket); }

    void array (int depth, const std::string& key, const std::vector<std::string>& elements)
    {
        open (depth, key, '[');
        for (const auto& element : elements)
            line (depth + 1, quoted (element) + ",");
        line (depth, "],");
    }

    std::string json;
};

std::string boolean (bool value) { return value ? "true" : "false"; }

/** A class as the second or the Unicode form describes it, its texts in UTF-8 either way. */
template <typename Info>
ModuleClassInfo describedClass (const Info& classInfo)
{
    return { classIdText (classInfo.cid), fieldText (classInfo.category), utf8Field (classInfo.name),
        utf8Field (classInfo.vendor), utf8Field (classInfo.version), utf8Field (classInfo.sdkVersion),
        splitSubCategories (fieldText (classInfo.subCategories)), classInfo.classFlags, classInfo.cardinality };
}
} // namespace

std::string classIdText (const Steinberg::TUID classId)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i)
    {
        const auto byte = (unsigned char) classId[i];
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

std::string readModuleInfo (Steinberg::IPluginFactory& factory, const std::string& moduleName, ModuleInfo& info)
{
    info = {};
    info.name = moduleName;

    PFactoryInfo factoryInfo;
    if (factory.getFactoryInfo (&factoryInfo) != Steinberg::kResultOk)
        return "the factory gives no factory information";

    info.vendor = fieldText (factoryInfo.vendor);
    info.url = fieldText (factoryInfo.url);
    info.email = fieldText (factoryInfo.email);
    info.factoryFlags = factoryInfo.flags;

    // The newest form the factory speaks: a host reads names, vendors and versions from there.
    Steinberg::IPluginFactory2* factory2 = nullptr;
    Steinberg::IPluginFactory3* factory3 = nullptr;
    if ((factoryInfo.flags & PFactoryInfo::kUnicode) != 0)
        factory.queryInterface (Steinberg::IPluginFactory3_iid, (void**) &factory3);
    if (factory3 == nullptr)
        factory.queryInterface (Steinberg::IPluginFactory2_iid, (void**) &factory2);

    std::string error;
    const auto count = factory.countClasses();
    for (int32 index = 0; index < count && error.empty(); ++index)
    {
        ModuleClassInfo entry;
        if (factory3 != nullptr)
        {
            PClassInfoW classInfo;
            if (factory3->getClassInfoUnicode (index, &classInfo) != Steinberg::kResultOk)
            {
                error = "the factory does not describe class " + std::to_string (index);
                break;
            }
            entry = describedClass (classInfo);
        }
        else if (factory2 != nullptr)
        {
            PClassInfo2 classInfo;
            if (factory2->getClassInfo2 (index, &classInfo) != Steinberg::kResultOk)
            {
                error = "the factory does not describe class " + std::to_string (index);
                break;
            }
            entry = describedClass (classInfo);
        }
        else
        {
            PClassInfo classInfo;
            if (factory.getClassInfo (index, &classInfo) != Steinberg::kResultOk)
            {
                error = "the factory does not describe class " + std::to_string (index);
                break;
            }
            entry.classId = classIdText (classInfo.cid);
            entry.category = fieldText (classInfo.category);
            entry.name = fieldText (classInfo.name);
            entry.vendor = info.vendor; // the first form has no vendor of its own
            entry.cardinality = classInfo.cardinality;
        }
        info.classes.push_back (std::move (entry));
    }

    if (factory3 != nullptr)
        factory3->release();
    if (factory2 != nullptr)
        factory2->release();

    if (! error.empty())
        return error;

    // The module's version is the one its audio module class (the plug-in itself) reports.
    const auto component = std::find_if (info.classes.begin(), info.classes.end(),
        [] (const ModuleClassInfo& c) { return c.category == kVstAudioEffectClass; });
    if (component == info.classes.end())
        return "the factory has no audio module class";

    info.version = component->version;
    return {};
}

std::string toModuleInfoJson (const ModuleInfo& info)
{
    const auto flagSet = [&info] (int32 flag) { return boolean ((info.factoryFlags & flag) != 0); };

    JsonLines out;
    out.line (0, "{");
    out.member (1, "Name", quoted (info.name));
    out.member (1, "Version", quoted (info.version));
    out.open (1, "Factory Info", '{');
    out.member (2, "Vendor", quoted (info.vendor));
    out.member (2, "URL", quoted (info.url));
    out.member (2, "E-Mail", quoted (info.email));
    out.open (2, "Flags", '{');
    out.member (3, "Unicode", flagSet (PFactoryInfo::kUnicode));
    out.member (3, "Classes Discardable", flagSet (PFactoryInfo::kClassesDiscardable));
    out.member (3, "Component Non Discardable", flagSet (PFactoryInfo::kComponentNonDiscardable));
    out.line (2, "},");
    out.line (1, "},");
    out.open (1, "Classes", '[');
    for (const auto& c : info.classes)
    {
        out.line (2, "{");
        out.member (3, "CID", quoted (c.classId));
        out.member (3, "Category", quoted (c.category));
        out.member (3, "Name", quoted (c.name));
        out.member (3, "Vendor", quoted (c.vendor));
        out.member (3, "Version", quoted (c.version));
        out.member (3, "SDKVersion", quoted (c.sdkVersion));
        out.array (3, "Sub Categories", c.subCategories);
        out.member (3, "Class Flags", std::to_string (c.classFlags));
        out.member (3, "Cardinality", std::to_string (c.cardinality));
        out.array (3, "Snapshots", {}); // no snapshot images ship with the bundle
        out.line (2, "},");
    }
    out.line (1, "],");
    out.line (0, "}");
    return out.json;
}
} // namespace qln::vst3
