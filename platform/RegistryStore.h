#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace qln
{
/** Typed values under registry-style key paths, kept in one XML file: this platform's stand-in for the
    system registry that the setup writes its product and uninstall keys to.

    Paths are spelled as the framework's registry class takes them: a value path is the key path, a
    backslash and the value name ("HKEY_LOCAL_MACHINE\\Software\\maker\\product\\Version"), and a key path
    starts with one of the root keys HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_CLASSES_ROOT. As in the
    registry, key paths and value names ignore letter case and keep the case they were first written with.
    Values are strings or unsigned 32-bit numbers.

    Every change reads the file, applies itself and writes the whole file back through a temporary sibling
    and one rename, under an exclusive lock on a sibling lock file, so a reader never sees half a file and
    two setup processes never lose each other's values. A file that exists but cannot be parsed, or holds
    an element or attribute name the store never writes, is never overwritten: changes fail and reads see
    no values. Any thread; blocking file I/O. */
class RegistryStore
{
public:
    enum class ValueType
    {
        none,   // no such value
        string, // REG_SZ
        number  // REG_DWORD
    };

    /** A store kept in `storeFile`; nothing is read or created until a call needs it. */
    explicit RegistryStore (juce::File storeFile);

    /** The value's text (a number as its decimal digits), or `defaultValue` when it does not exist. */
    juce::String getValue (const juce::String& valuePath, const juce::String& defaultValue = {}) const;

    ValueType getValueType (const juce::String& valuePath) const;
    bool valueExists (const juce::String& valuePath) const;

    /** True when the key holds values or has a sub-key that does. */
    bool keyExists (const juce::String& keyPath) const;

    /** The values of one key (not of its sub-keys), read from the file once. */
    class KeyValues
    {
    public:
        /** The value's text, or `defaultValue` when the key has no such value (names ignore case). */
        juce::String get (const juce::String& name, const juce::String& defaultValue = {}) const;

        /** True when the key holds no value (or does not exist). */
        bool isEmpty() const noexcept { return byName.empty(); }

    private:
        friend class RegistryStore;
        std::map<juce::String, juce::String> byName; // lower-case names
    };

    /** Every value of the key `keyPath` in one read of the file, for a caller that needs several. */
    KeyValues getValues (const juce::String& keyPath) const;

    /** Creates or replaces a string value (creating its key). False when the path is malformed or the
        store cannot be written. */
    bool setValue (const juce::String& valuePath, const juce::String& value);

    /** Creates or replaces a 32-bit number value (creating its key). */
    bool setValue (const juce::String& valuePath, juce::uint32 value);

    /** One value for setValues. */
    struct NamedValue
    {
        juce::String valuePath;
        ValueType type = ValueType::string;
        juce::String data; // a number as its decimal digits
    };

    /** Creates or replaces every value in one change of the file: afterwards all of them are there, or
        (false) none changed. */
    bool setValues (const std::vector<NamedValue>& values);

    /** Deletes a key with its values and all its sub-keys; a trailing backslash is ignored. False when
        there was no such key or the store cannot be written. */
    bool deleteKey (const juce::String& keyPath);

    /** Deletes the file and its lock file when the store can be read and holds no key any more, so an
        uninstall leaves nothing behind; a store that cannot be read is kept. Returns whether the store
        is gone. */
    bool removeIfEmpty();

    /** The file the values are kept in (with a sibling ".lock" file while changes run). */
    const juce::File& getFile() const noexcept { return file; }

    /** The system's error number of the last change that could not be written (ENOSPC on a full disk);
        0 when it was written, or when it failed for another reason (a malformed path, an unreadable store). */
    int error() const noexcept { return failure; }

private:
    std::unique_ptr<juce::XmlElement> load() const;
    bool change (const std::function<bool (juce::XmlElement& root)>& apply);
    bool setTypedValue (const juce::String& valuePath, ValueType type, const juce::String& data);
    static void setIn (juce::XmlElement& root, const juce::String& valuePath, ValueType type, const juce::String& data);

    juce::File file;
    int failure = 0;
};
} // namespace qln
