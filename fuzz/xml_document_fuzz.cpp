// Parses arbitrary bytes as an XML document, writes the model out, copies it
// and parses what was written: the forgiving parser must build something from
// any input without reading out of bounds, and the writer and copy must
// handle whatever it built.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/xml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    LXmlElement root;
    char error[260];
    LXmlDocument::Parse(text.c_str(), root, error);

    LStringLongTemplate<char> written;
    LXmlDocument::Write(root, written);
    LXmlElement copy;
    copy.CopyFrom(root);
    for (LXmlElementIter it(copy, "a"); it.current; it.Next())
        it.current->GetText();

    LXmlElement again;
    LXmlDocument::Parse(written.c_str(), again, error);
    return 0;
}
