#include "platform/RegistryStore.h"

#include "platform/FolderHandle.h"
#include "platform/PendingFile.h"
#include "platform/XmlReader.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr int storePermissions = 0644; // readable by every user, as the machine-wide registry is
const char* const rootTag = "RegistryStore";
const char* const keyTag = "Key";
const char* const valueTag = "Value";
const char* const stringTypeName = "REG_SZ";
const char* const numberTypeName = "REG_DWORD";
const char* const rootKeys[] = { "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT" };

/** What the store file may hold: the setup writes a few dozen values, each a "Value" (4 attributes) in a
    "Key" (1) below the root, 3 deep; while a run places files, three more per file (for the product's
    twenty or so files, about 15 KB in all; each value is at most a path, so even a hundred files with
    paths at the system's limit fit). The file is machine-wide and may be changed by anyone who gained the
    rights to, and the elevated setup reads it several times per operation, so a read at these limits must
    stay cheap: every element becomes one in the framework's tree. */
const XmlReadLimits storeLimits { 1u << 20, 3, 16384, 8 };

/** The names the store writes, the only ones it reads. A store is written back whole with every change,
    so a file holding any other name is one it cannot read (and never overwrites). "Key" and "Value" count
    in any letter case, as the framework's tag check has them; the root's name is exact. */
const XmlNames& storeNames()
{
    static const XmlNames known {
        .elements = { rootTag, { keyTag, DocumentNames::anyCase }, { valueTag, DocumentNames::anyCase } },
        .unknownElements = UnknownNames::refuse,
        .attributes = { "path", "name", "type", "data" },
        .unknownAttributes = UnknownNames::refuse,
    };
    return known;
}

juce::String withoutTrailingBackslashes (juce::String path)
{
    while (path.endsWithChar ('\\'))
        path = path.dropLastCharacters (1);
    return path;
}

bool hasKnownRoot (const juce::String& keyPath)
{
    const auto root = keyPath.upToFirstOccurrenceOf ("\\", false, false);

    for (auto* known : rootKeys)
        if (root.equalsIgnoreCase (known))
            return true;

    return false;
}

struct ValuePath
{
    juce::String key, name;
    bool valid = false;
};

ValuePath splitValuePath (const juce::String& valuePath)
{
    ValuePath result;

    if (! valuePath.containsChar ('\\'))
        return result;

    result.key = withoutTrailingBackslashes (valuePath.upToLastOccurrenceOf ("\\", false, false));
    result.name = valuePath.fromLastOccurrenceOf ("\\", false, false);
    result.valid = hasKnownRoot (result.key);
    return result;
}

juce::XmlElement* findKey (const juce::XmlElement& root, const juce::String& keyPath)
{
    for (auto* key : root.getChildWithTagNameIterator (keyTag))
        if (key->getStringAttribute ("path").equalsIgnoreCase (keyPath))
            return key;

    return nullptr;
}

juce::XmlElement* findValue (const juce::XmlElement& root, const juce::String& valuePath)
{
    const auto path = splitValuePath (valuePath);

    if (! path.valid)
        return nullptr;

    if (auto* key = findKey (root, path.key))
        for (auto* value : key->getChildWithTagNameIterator (valueTag))
            if (value->getStringAttribute ("name").equalsIgnoreCase (path.name))
                return value;

    return nullptr;
}

bool isSameOrSubKey (const juce::String& candidate, const juce::String& keyPath)
{
    return candidate.equalsIgnoreCase (keyPath) || candidate.startsWithIgnoreCase (keyPath + "\\");
}

/** An exclusive advisory lock on the file `name` in `folder`, held for the object's lifetime. A link in
    the lock file's place is refused, never followed (the elevated setup would create its target). */
class ScopedFileLock
{
public:
    ScopedFileLock (const FolderHandle& folder, const juce::String& name)
        : handle (::openat (folder.descriptor(), name.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
            (mode_t) storePermissions))
    {
        if (handle >= 0 && ::flock (handle, LOCK_EX) != 0)
        {
            ::close (handle);
            handle = -1;
        }
    }

    ~ScopedFileLock()
    {
        if (handle >= 0)
            ::close (handle); // closing releases the lock
    }

    ScopedFileLock (const ScopedFileLock&) = delete;
    ScopedFileLock& operator= (const ScopedFileLock&) = delete;

    bool isLocked() const noexcept { return handle >= 0; }

private:
    int handle;
};
} // namespace

RegistryStore::RegistryStore (juce::File storeFile)
    : file (std::move (storeFile))
{
}

std::unique_ptr<juce::XmlElement> RegistryStore::load() const
{
    // Read by name in its folder, never through a link: a link in the store's place reads as a broken
    // store, which no change overwrites.
    const auto folder = FolderHandle::open (file.getParentDirectory());
    const auto entry = folder.entry (file.getFileName());

    if ((! folder.isOpen() && folder.error() == ENOENT)
        || (folder.isOpen() && entry.kind == FolderEntry::Kind::missing && entry.error == 0))
        return std::make_unique<juce::XmlElement> (rootTag);

    const auto bytes = folder.readFile (file.getFileName(), storeLimits.maxBytes);
    auto root = bytes ? readXml (bytes->getData(), bytes->getSize(), storeLimits, storeNames()) : nullptr;

    if (root == nullptr || root->getTagName() != rootTag)
        return nullptr;

    return root;
}

bool RegistryStore::removeIfEmpty()
{
    const auto root = load();

    if (root == nullptr || root->getNumChildElements() > 0)
        return false;

    const auto lockFile = file.getSiblingFile (file.getFileName() + ".lock");
    return file.deleteFile() && lockFile.deleteFile();
}

juce::String RegistryStore::getValue (const juce::String& valuePath, const juce::String& defaultValue) const
{
    if (auto root = load())
        if (auto* value = findValue (*root, valuePath))
            return value->getStringAttribute ("data");

    return defaultValue;
}

RegistryStore::ValueType RegistryStore::getValueType (const juce::String& valuePath) const
{
    if (auto root = load())
        if (auto* value = findValue (*root, valuePath))
            return value->getStringAttribute ("type") == numberTypeName ? ValueType::number : ValueType::string;

    return ValueType::none;
}

bool RegistryStore::valueExists (const juce::String& valuePath) const
{
    return getValueType (valuePath) != ValueType::none;
}

bool RegistryStore::keyExists (const juce::String& keyPath) const
{
    const auto path = withoutTrailingBackslashes (keyPath);

    if (auto root = load())
        for (auto* key : root->getChildWithTagNameIterator (keyTag))
            if (isSameOrSubKey (key->getStringAttribute ("path"), path))
                return true;

    return false;
}

juce::String RegistryStore::KeyValues::get (const juce::String& name, const juce::String& defaultValue) const
{
    const auto found = byName.find (name.toLowerCase());
    return found != byName.end() ? found->second : defaultValue;
}

RegistryStore::KeyValues RegistryStore::getValues (const juce::String& keyPath) const
{
    KeyValues values;

    if (auto root = load())
        if (auto* key = findKey (*root, withoutTrailingBackslashes (keyPath)))
            for (auto* value : key->getChildWithTagNameIterator (valueTag))
                values.byName.emplace (
                    value->getStringAttribute ("name").toLowerCase(), value->getStringAttribute ("data"));

    return values;
}

bool RegistryStore::setValue (const juce::String& valuePath, const juce::String& value)
{
    return setTypedValue (valuePath, ValueType::string, value);
}

bool RegistryStore::setValue (const juce::String& valuePath, juce::uint32 value)
{
    return setTypedValue (valuePath, ValueType::number, juce::String (value));
}

bool RegistryStore::setTypedValue (const juce::String& valuePath, ValueType type, const juce::String& data)
{
    return setValues ({ { valuePath, type, data } });
}

bool RegistryStore::setValues (const std::vector<NamedValue>& values)
{
    for (const auto& value : values)
        if (! splitValuePath (value.valuePath).valid || value.type == ValueType::none)
            return false;

    return change (
        [&] (juce::XmlElement& root)
        {
            for (const auto& value : values)
                setIn (root, value.valuePath, value.type, value.data);

            return true;
        });
}

void RegistryStore::setIn (
    juce::XmlElement& root, const juce::String& valuePath, ValueType type, const juce::String& data)
{
    const auto path = splitValuePath (valuePath);
    auto* key = findKey (root, path.key);

    if (key == nullptr)
    {
        key = root.createNewChildElement (keyTag);
        key->setAttribute ("path", path.key);
    }

    auto* value = findValue (root, valuePath);

    if (value == nullptr)
    {
        value = key->createNewChildElement (valueTag);
        value->setAttribute ("name", path.name);
    }

    value->setAttribute ("type", type == ValueType::number ? numberTypeName : stringTypeName);
    value->setAttribute ("data", data);
}

bool RegistryStore::deleteKey (const juce::String& keyPath)
{
    const auto path = withoutTrailingBackslashes (keyPath);

    if (! hasKnownRoot (path))
        return false;

    return change (
        [&] (juce::XmlElement& root)
        {
            juce::Array<juce::XmlElement*> doomed;

            for (auto* key : root.getChildWithTagNameIterator (keyTag))
                if (isSameOrSubKey (key->getStringAttribute ("path"), path))
                    doomed.add (key);

            for (auto* key : doomed)
                root.removeChildElement (key, true);

            return ! doomed.isEmpty();
        });
}

bool RegistryStore::change (const std::function<bool (juce::XmlElement& root)>& apply)
{
    failure = 0;

    // Another writer may create the folder at the same moment; what counts is that it exists.
    const auto folder = FolderHandle::create (file.getParentDirectory());

    if (! folder.isOpen())
    {
        failure = folder.error();
        return false;
    }

    const ScopedFileLock lock (folder, file.getFileName() + ".lock");

    if (! lock.isLocked())
    {
        failure = errno;
        return false;
    }

    // What a writer that was stopped half-way left: no other writer is at work while this one holds the lock.
    for (const auto& name : folder.entryNames())
        if (PendingFile::isTemporaryName (name) && folder.entry (name).isFile())
            folder.removeFile (name);

    auto root = load();

    if (root == nullptr || ! apply (*root))
        return false;

    const auto text = root->toString();

    // A store grown beyond what it reads back would lose every value at the next read: refuse the change.
    if (readXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), storeLimits, storeNames()) == nullptr)
        return false;

    PendingFile pending (folder);

    if (pending.write (text.toRawUTF8(), text.getNumBytesAsUTF8())
        && pending.commit (file.getFileName(), storePermissions, std::nullopt))
        return true;

    failure = pending.error();
    return false;
}
} // namespace qln
