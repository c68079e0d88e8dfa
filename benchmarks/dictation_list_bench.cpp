// Cost of listing a folder of dictations: LDictationList::LoadFolder over
// 10,000 record files (each with notes, two attachments and five cuts), the
// way the main window fills its Current list at start and at every refresh.
// The first benchmark loads into an empty list, the second reloads a list
// that already holds every record (the refresh path, which keeps objects).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dictation/dictation_list.h"
#include "foundation/file_ops.h"

namespace {

constexpr int kRecords = 10000;

// Writes the folder once per process; it is removed at exit.
const std::string& RecordFolder() {
    static std::string folder = [] {
        char name[] = "/tmp/vd-dictation-list-bench-XXXXXX";
        if (!mkdtemp(name)) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        std::string path = name;
        LDictationHeader header;
        header.version = 1;
        header.magic = kLDictationMagic;
        header.channels = 1;
        header.sampleRate = 22050;
        header.recipient = 255;
        header.priority = 50;
        LStringLongTemplate<char> notes("Patient letter; follow-up in two weeks. Copy to the referring physician "
                                        "and the practice file. Typist: please check the drug names.");
        LDictationAttachmentList attachments;
        attachments.AppendPath("/home/user/Documents/referral.pdf");
        attachments.AppendPath("/home/user/Documents/lab results.pdf");
        header.attachmentCount = 2;
        LDictationAudioCutList cuts;
        for (uint16_t id = 0; id < 5; ++id)
            cuts.AppendCopy(id, id * 1000u, kLCutToEnd);
        std::string bytes;
        for (int i = 1; i <= kRecords; ++i) {
            header.fileNumber = static_cast<uint32_t>(i);
            header.created = header.modified = 1700000000u + static_cast<uint32_t>(i);
            std::snprintf(header.name, sizeof header.name, "2026-12-12 10-%02d-%02d", i / 60 % 60, i % 60);
            LDictationSerializeRecord(header, notes, attachments, cuts, bytes);
            const std::string file = path + "/" + std::to_string(i) + ".ddf";
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || !LWriteAll(fd, bytes.data(), bytes.size())) {
                std::perror(file.c_str());
                std::exit(1);
            }
            close(fd);
        }
        std::atexit([] { LDeleteFolderTree(RecordFolder().c_str()); });
        return path;
    }();
    return folder;
}

void BM_LoadFolderIntoEmptyList(benchmark::State& state) {
    const std::string& folder = RecordFolder();
    for (auto _ : state) {
        LDictationList list;
        list.LoadFolder(folder.c_str());
        if (list.GetCount() != kRecords) state.SkipWithError("not every record was listed");
        state.PauseTiming();
        list.dictations.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LoadFolderIntoEmptyList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReloadFolder(benchmark::State& state) {
    const std::string& folder = RecordFolder();
    LDictationList list;
    list.LoadFolder(folder.c_str());
    for (auto _ : state) {
        list.LoadFolder(folder.c_str());
        if (list.GetCount() != kRecords) state.SkipWithError("not every record was listed");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReloadFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
