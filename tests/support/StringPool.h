#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qln::stringpool
{
/** Names no document or test has used before in this process: a fresh random stem, then a letter and
    the index, each a valid XML name and JSON key. */
inline std::vector<std::string> freshNames (int count)
{
    // Appended, not "z" + text: GCC 12 warns wrongly about that (PR 105651).
    std::string stem ("z");
    stem += juce::Uuid().toString().toStdString();
    std::vector<std::string> names;

    for (int i = 0; i < count; ++i)
        names.push_back (stem + "n" + std::to_string (i));

    return names;
}

/** Fresh names handed out one at a time, for documents full of names their reader never holds. */
class NameSource
{
public:
    explicit NameSource (int count)
        : names (freshNames (count))
    {
    }

    /** The next name not handed out yet. */
    juce::String next() { return juce::String (names[given++]); }

    /** ` name="0" name="1" ...`: `count` attributes, each of a name not handed out yet. */
    juce::String attributes (int count)
    {
        juce::String text;
        for (int i = 0; i < count; ++i)
            text << " " << next() << "=\"" << i << "\"";
        return text;
    }

    /** How many names were handed out, and how many there are: a test asks for more than it uses. */
    std::size_t usedCount() const noexcept { return given; }
    std::size_t size() const noexcept { return names.size(); }

    /** The names handed out so far. */
    std::vector<std::string> used() const { return { names.begin(), names.begin() + (std::ptrdiff_t) given }; }

private:
    std::vector<std::string> names;
    std::size_t given = 0;
};

/** Holds off the pool's own collection for the next 30 s, so a name a reader pooled and then let go of
    is still there to be found by isPooled. Call right before the read. */
inline void holdCollection() { juce::StringPool::getGlobalPool().garbageCollect(); }

/** Whether the framework's process-wide string pool (identifiers, element names) holds `name`. The pool
    has no size or look-up that leaves it as it was, so this asks it for the name with a text of storage
    of its own: a pool that does not hold the name keeps that very text (the framework's strings share
    their storage when copied), while one that does hands back its own. Either way the name is pooled
    afterwards, so ask once per name. */
inline bool isPooled (const std::string& name)
{
    const juce::String probe (juce::CharPointer_UTF8 (name.c_str())); // new storage, referenced once
    const auto pooled = juce::StringPool::getGlobalPool().getPooledString (probe);
    return pooled.getCharPointer().getAddress() != probe.getCharPointer().getAddress();
}

/** The names of `names` that the pool holds; empty when it holds none. */
inline std::vector<std::string> pooledOf (const std::vector<std::string>& names)
{
    std::vector<std::string> pooled;

    for (const auto& name : names)
        if (isPooled (name))
            pooled.push_back (name);

    return pooled;
}
} // namespace qln::stringpool
