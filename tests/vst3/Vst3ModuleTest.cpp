// The module as a host on this platform loads it (dlopen, ModuleEntry, GetPluginFactory, and ModuleExit
// before unloading), read through the VST3 SDK's interfaces only.
#include "tools/moduleinfo/Vst3Module.h"

#include "Vst3Testing.h"

#include <qln/ProductVersion.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <gtest/gtest.h>

#include <cstring>

namespace qln
{
namespace
{
using Steinberg::kResultOk;
using Steinberg::PClassInfo;
using Steinberg::PClassInfo2;
using Steinberg::PClassInfoW;

struct ExpectedClass
{
    const char* classId;
    const char* category;
};

// The component first, then its controller.
const ExpectedClass expectedClasses[] = { { test::componentClassId, kVstAudioEffectClass },
    { test::controllerClassId, kVstComponentControllerClass } };

/** A class identifier as hosts write it on this platform: its 16 bytes in memory order, in hex. */
std::string idText (const Steinberg::TUID classId)
{
    return juce::String::toHexString (classId, sizeof (Steinberg::TUID), 0).toUpperCase().toStdString();
}

/** An ASCII text widened to UTF-16, as the Unicode form carries it. */
std::u16string utf16 (const char* text)
{
    std::u16string wide;
    for (auto* c = text; *c != 0; ++c)
        wide += (char16_t) (unsigned char) *c;
    return wide;
}

/** An ASCII text as the 8-bit forms carry it. */
std::string ascii (const char* text) { return text; }

/** What every form of a class's information says alike: identifier, cardinality, category and name.
    `text` gives an expected text in the form's own characters (ascii or utf16). */
template <typename Info, typename Text>
void expectClassBasics (const Info& info, const ExpectedClass& expected, int i, Text text)
{
    EXPECT_EQ (idText (info.cid), expected.classId) << i;
    EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances) << i;
    EXPECT_EQ (test::fieldText (info.category), expected.category) << i;
    EXPECT_EQ (test::fieldText (info.name), text (test::pluginName)) << i;
    EXPECT_TRUE (test::isZeroPadded (info.category)) << i;
    EXPECT_TRUE (test::isZeroPadded (info.name)) << i;
}

/** What the second and the Unicode form add: flags, sub-categories, vendor and versions. */
template <typename Info, typename Text>
void expectClassDetails (const Info& info, int i, Text text)
{
    EXPECT_EQ (info.classFlags, 0u) << i;
    EXPECT_EQ (test::fieldText (info.subCategories), test::subCategories) << i;
    EXPECT_EQ (test::fieldText (info.vendor), text (test::vendorName)) << i;
    EXPECT_EQ (test::fieldText (info.version), text (productVersion)) << i;
    // The SDK the module is really built with (the one that ships with the framework).
    EXPECT_EQ (test::fieldText (info.sdkVersion), text (kVstVersionString)) << i;
    EXPECT_TRUE (test::isZeroPadded (info.subCategories)) << i;
    EXPECT_TRUE (test::isZeroPadded (info.vendor)) << i;
    EXPECT_TRUE (test::isZeroPadded (info.version)) << i;
    EXPECT_TRUE (test::isZeroPadded (info.sdkVersion)) << i;
}

class Vst3ModuleTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ (module.load (test::vst3ModuleFile().getFullPathName().toStdString()), ""); }

    Steinberg::IPluginFactory& factory() { return *module.factory(); }

    template <typename Interface>
    Interface* query (const Steinberg::TUID iid)
    {
        void* object = nullptr;
        return factory().queryInterface (iid, &object) == kResultOk ? static_cast<Interface*> (object) : nullptr;
    }

    /** Asks the factory for `classId` as `iid`; returns what it gave (null for nothing). */
    Steinberg::FUnknown* create (const Steinberg::TUID classId, const Steinberg::TUID iid, Steinberg::tresult& result)
    {
        void* object = nullptr;
        result = factory().createInstance (
            reinterpret_cast<const char*> (classId), reinterpret_cast<const char*> (iid), &object);
        return static_cast<Steinberg::FUnknown*> (object);
    }

    vst3::Vst3Module module;
};

/** The identifier given as 32 hex digits, as 16 bytes in the same order. */
void parseId (const char* text, Steinberg::TUID classId)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString (text);
    ASSERT_EQ (bytes.getSize(), sizeof (Steinberg::TUID));
    std::memcpy (classId, bytes.getData(), sizeof (Steinberg::TUID));
}
} // namespace

TEST_F (Vst3ModuleTest, FactoryInformationNamesTheMakerInUnicodeMode)
{
    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory().getFactoryInfo (&info), kResultOk);

    EXPECT_EQ (test::fieldText (info.vendor), test::vendorName);
    EXPECT_EQ (test::fieldText (info.url), test::vendorUrl);
    EXPECT_EQ (test::fieldText (info.email), test::vendorEmail);
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);
    EXPECT_TRUE (test::isZeroPadded (info.vendor));
    EXPECT_TRUE (test::isZeroPadded (info.url));
    EXPECT_TRUE (test::isZeroPadded (info.email));
}

TEST_F (Vst3ModuleTest, FirstFormListsTheComponentThenTheController)
{
    ASSERT_EQ (factory().countClasses(), (int) std::size (expectedClasses));

    for (int i = 0; i < factory().countClasses(); ++i)
    {
        PClassInfo info;
        ASSERT_EQ (factory().getClassInfo (i, &info), kResultOk) << i;
        expectClassBasics (info, expectedClasses[i], i, ascii);
    }
}

TEST_F (Vst3ModuleTest, SecondFormAddsSubCategoriesVendorAndVersions)
{
    auto* factory2 = query<Steinberg::IPluginFactory2> (Steinberg::IPluginFactory2_iid);
    ASSERT_NE (factory2, nullptr);

    for (int i = 0; i < (int) std::size (expectedClasses); ++i)
    {
        PClassInfo2 info;
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk) << i;
        expectClassBasics (info, expectedClasses[i], i, ascii);
        expectClassDetails (info, i, ascii);
    }
    factory2->release();
}

TEST_F (Vst3ModuleTest, UnicodeFormCarriesTheSameTexts)
{
    auto* factory3 = query<Steinberg::IPluginFactory3> (Steinberg::IPluginFactory3_iid);
    ASSERT_NE (factory3, nullptr);

    for (int i = 0; i < (int) std::size (expectedClasses); ++i)
    {
        PClassInfoW info;
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &info), kResultOk) << i;
        expectClassBasics (info, expectedClasses[i], i, utf16);
        expectClassDetails (info, i, utf16);
    }
    factory3->release();
}

TEST_F (Vst3ModuleTest, ForeignClassIdsCreateNothing)
{
    struct Case
    {
        const char* classId;
        const char* what;
    };
    const Case cases[] = {
        { "00000000000000000000000000000000", "all zero" },
        { "ABCDEF019182FAEB547A6D6B516C6E32", "another plug-in code" },
        // The component's identifier in the Windows byte layout: on this platform it names no class.
        { "01EFCDAB8291EBFA547A6D6B516C6E31", "Windows byte layout" },
    };

    for (const auto& c : cases)
    {
        Steinberg::TUID classId;
        parseId (c.classId, classId);
        for (const auto* iid : { Steinberg::FUnknown_iid, Steinberg::Vst::IComponent_iid })
        {
            Steinberg::tresult result = kResultOk;
            auto* object = create (classId, iid, result);
            EXPECT_NE (result, kResultOk) << c.what;
            EXPECT_EQ (object, nullptr) << c.what;
            if (object != nullptr)
                object->release();
        }
    }
}

TEST_F (Vst3ModuleTest, ComponentNamesTheControllerClass)
{
    Steinberg::TUID componentId;
    parseId (test::componentClassId, componentId);
    Steinberg::tresult result = Steinberg::kResultFalse;
    auto* component =
        static_cast<Steinberg::Vst::IComponent*> (create (componentId, Steinberg::Vst::IComponent_iid, result));
    ASSERT_EQ (result, kResultOk);
    ASSERT_NE (component, nullptr);

    ASSERT_EQ (component->initialize (nullptr), Steinberg::kResultTrue);
    Steinberg::TUID controllerId {};
    EXPECT_EQ (component->getControllerClassId (controllerId), Steinberg::kResultTrue);
    EXPECT_EQ (idText (controllerId), test::controllerClassId);

    // ...and that identifier creates an edit controller.
    auto* controller = static_cast<Steinberg::Vst::IEditController*> (
        create (controllerId, Steinberg::Vst::IEditController_iid, result));
    EXPECT_EQ (result, kResultOk);
    ASSERT_NE (controller, nullptr);
    EXPECT_EQ (controller->initialize (nullptr), Steinberg::kResultTrue);
    EXPECT_EQ (controller->terminate(), Steinberg::kResultTrue);
    controller->release();

    EXPECT_EQ (component->terminate(), Steinberg::kResultTrue);
    component->release();
}
} // namespace qln
