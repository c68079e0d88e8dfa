// The AIFF/AIFC and AU header parsers on arbitrary file contents, read to the
// end and seeked about. No crash, no sanitizer report.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/formats/aiff_reader.h"
#include "audio/formats/au_reader.h"
#include "audio/formats/audio_file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An anonymous in-memory file holds the input, so both readers open the same bytes by path
    // with no disk file.
    const int fd = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd < 0) abort();
    if (size && LAudioWriteFull(fd, data, size) != size) abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    for (int kind = 0; kind < 2; ++kind) {
        LSoundSource source;
        if (kind == 0)
            LOpenAiffSource(source, path.c_str());
        else
            LOpenAuSource(source, path.c_str());
        // Reading stops at 65536 frames whatever length the header claims; e.g. a claimed length
        // of 1000000 gives 16 reads of 4096 frames.
        const int64_t length = std::min<int64_t>(source->GetLength(), 1 << 16);
        // Room for 4096 frames of every channel, matching each Read call.
        std::vector<int32_t> buffer(static_cast<size_t>(4096) * source->Channels());
        for (int64_t done = 0; done < length; done += 4096)
            source->Read(buffer.data(), 4096);
        // A negative position, followed by a short read, exercises seeking outside the data.
        source->Seek(-5);
        source->Read(buffer.data(), 16);
    }
    close(fd);
    return 0;
}
