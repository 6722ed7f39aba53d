#pragma once

#include <cstddef>

namespace qln
{
/** Bounds on XML that comes from outside (a host's saved state, a user's preset file), checked on the raw
    text before the framework's parser sees it. That parser trusts its input in ways that hostile text
    exploits: it descends one call per nesting level and per entity expansion (a self-referring entity
    overflows the stack), it looks attributes up by a linear search (a hundred thousand of them turn
    every later save into minutes), it returns a partial tree without an error when the text ends inside
    an element, of a duplicated attribute it reads the first while its writer keeps the last, it reads
    an unknown entity up to the next ";" anywhere in the text, and a processing instruction followed by
    text inside an element sends it into an endless loop. The check reads the text as that reader does
    wherever the two could part ways, and refuses what would make them. */
struct XmlLimits
{
    std::size_t maxBytes = 0;        // the whole text
    int maxTags = 0;                 // "<" openings of any kind; also bounds the nesting
    int maxAttributesPerElement = 0;
};

/** True when `text` (`length` bytes of UTF-8, no terminator needed) stays within `limits` and is shaped
    like a document the framework's writer produces: no document type or entity declaration (nor any
    other "<!" declaration), no processing instruction ("<?...?>") inside an element, no reference but
    the five predefined entities and numeric character references, every element's attributes quoted
    and apart, none named twice, and one root element that is closed before the text ends. The
    XML declaration and other instructions before the root, comments and CDATA sections are skipped;
    anything after the root's end is not read. Pure; any thread. */
bool isWithinXmlLimits (const char* text, std::size_t length, const XmlLimits& limits) noexcept;
} // namespace qln
