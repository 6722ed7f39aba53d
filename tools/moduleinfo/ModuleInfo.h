#pragma once

#include <pluginterfaces/base/ipluginbase.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qln::vst3
{
/** One class of a VST3 factory as moduleinfo.json lists it. Texts are UTF-8. */
struct ModuleClassInfo
{
    std::string classId;  // 32 upper-case hex digits, see classIdText
    std::string category; // "Audio Module Class", "Component Controller Class", ...
    std::string name;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    std::vector<std::string> subCategories; // the factory's "|"-separated list, split
    std::uint32_t classFlags = 0;
    std::int32_t cardinality = 0;
};

/** What a VST3 module's factory reports, in the form of the SDK's module information file. */
struct ModuleInfo
{
    std::string name;    // the module's (and its bundle's) name
    std::string version; // the version its audio module class reports
    std::string vendor;
    std::string url;
    std::string email;
    std::int32_t factoryFlags = 0; // Steinberg::PFactoryInfo::FactoryFlags
    std::vector<ModuleClassInfo> classes;
};

/** A class identifier as 32 upper-case hex digits: its 16 bytes in memory order, which is how the
    SDK prints an identifier on this platform (and what hosts store in their projects). */
std::string classIdText (const Steinberg::TUID classId);

/** Reads the factory information and every class from `factory`: the Unicode class descriptions when
    the factory offers them, else the second form, else the first. `moduleName` becomes the "Name".
    Returns an empty text on success, else what the factory would not answer. */
std::string readModuleInfo (Steinberg::IPluginFactory& factory, const std::string& moduleName, ModuleInfo& info);

/** moduleinfo.json as the SDK writes it: UTF-8, two spaces per level, CR LF after every line, one member
    or element per line, a comma after every member and element (the last ones too), and an empty
    array as its opening bracket on the key's line with the closing bracket on the next. */
std::string toModuleInfoJson (const ModuleInfo& info);
} // namespace qln::vst3
