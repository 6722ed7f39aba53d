// The setup program as far as it stands: it carries the payload archive and lists what it holds, one
// entry a line (name, uncompressed bytes, modification time). Exit code 0 with a readable payload, else 1.

#include "setup/Payload.h"

#include <iostream>

int main()
{
    const qln::setup::Payload payload (qln::setup::Payload::runningProgramImage());

    if (payload.isEmpty())
    {
        std::cerr << "This setup file is damaged (its program files are missing). Download it again.\n";
        return 1;
    }

    juce::MemoryInputStream bytes (payload.getData(), payload.getSize(), false);
    juce::ZipFile archive (bytes);

    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto& entry = *archive.getEntry (i);
        std::cout << entry.filename << '\t' << entry.uncompressedSize << '\t'
                  << entry.fileTime.toISO8601 (true) << '\n';
    }

    return archive.getNumEntries() > 0 ? 0 : 1;
}
