#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qln::setup
{
/** Checks of the payload archive's directory, made on its bytes before the framework's archive reader
    opens it.

    The framework's reader turns every entry name into a string while it opens an archive, without
    asking whether the bytes are UTF-8; a name that is not reaches the framework's string functions
    (placing an entry, testing that it stays in its folder) with lengths that do not match its bytes.
    So the setup reads the directory itself first and opens the archive only when every name is sound
    and the directory is laid out so that the framework's reader finds exactly the headers read here.

    Pure functions of the bytes; any thread. */

/** True when the `length` bytes of `name` are valid UTF-8 (shortest forms only, no UTF-16 surrogate
    halves, nothing beyond U+10FFFF) and hold no control character (U+0000..U+001F, U+007F..U+009F). An
    empty name passes; what a name must be beyond that is the install's path rule. */
bool isSoundEntryName (const char* name, std::size_t length) noexcept;

/** True when the `size` bytes at `archive` end in a ZIP directory as an archive writer leaves it, and
    every entry name in it passes isSoundEntryName:
    - the end-of-directory record is the archive's last 22 bytes (no archive comment, one disk, the two
      entry counts equal);
    - the directory ends right where that record starts, at the offset and with the size the record
      gives, and its headers, each with its signature, fill it exactly, one per counted entry.
    The framework's reader looks for the end record from the archive's end backwards and then walks the
    same headers, so on an archive that passes it sees exactly the names checked here. Entry contents are
    not looked at. */
bool hasSoundDirectory (const void* archive, std::size_t size) noexcept;

/** The CRC-32 that each directory header records for its entry's content, in the directory's order (the
    order in which the framework's reader numbers the entries); empty when the directory is not laid out
    as hasSoundDirectory requires. */
std::vector<std::uint32_t> directoryChecksums (const void* archive, std::size_t size);
} // namespace qln::setup
