// Cost of loading long documents: an XML element with n siblings and an INI
// section with n keys (n = 10^5 and 10^6), each against a Qt reader of the
// same text in the same run (QXmlStreamReader, which builds no tree, and
// QSettings' INI format), and a 1.2 MB hosted-server reply through the
// client's reply parser. The load cost must grow with n, not n^2: a million
// of either loads within two seconds. At a million the XML tree takes about
// 370 MB, so first-touch page faults are a large share of its time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include <QSettings>
#include <QString>
#include <QXmlStreamReader>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/task_context.h"
#include "foundation/file_ops.h"
#include "foundation/ini_file.h"
#include "foundation/xml_document.h"
#include "net/hosted_server_client.h"

namespace {

std::string SiblingsXml(int64_t n) {
    std::string text = "<?xml version=\"1.0\"?>\n<list>\n";
    for (int64_t i = 0; i < n; ++i)
        text += "\t<item id=\"" + std::to_string(i) + "\">entry</item>\n";
    return text + "</list>\n";
}

const std::string& Folder() {
    static std::string folder = [] {
        char name[] = "/tmp/vd-document-load-bench-XXXXXX";
        if (!mkdtemp(name)) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        std::atexit([] { LDeleteFolderTree(Folder().c_str()); });
        return std::string(name);
    }();
    return folder;
}

// An INI file of one section with n keys, written once per size.
std::string KeysIni(int64_t n) {
    const std::string path = Folder() + "/keys" + std::to_string(n) + ".ini";
    std::string text = "[Keys]\r\n";
    for (int64_t i = 0; i < n; ++i)
        text += "key" + std::to_string(i) + "=value " + std::to_string(i) + "\r\n";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return path;
}

void BM_XmlSiblings(benchmark::State& state) {
    const std::string text = SiblingsXml(state.range(0));
    for (auto _ : state) {
        auto root = std::make_unique<LXmlElement>();
        if (!LXmlDocument::Parse(text.c_str(), *root)) state.SkipWithError("parse error");
        benchmark::DoNotOptimize(root->children);
        state.PauseTiming();  // freeing the tree is not loading it
        root.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XmlSiblings)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_XmlSiblingsQtStreamReader(benchmark::State& state) {
    const std::string text = SiblingsXml(state.range(0));
    const QByteArray bytes = QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()));
    for (auto _ : state) {
        QXmlStreamReader reader(bytes);
        int64_t elements = 0;
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement) ++elements;
        if (reader.hasError() || elements != state.range(0) + 1) state.SkipWithError("Qt read error");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XmlSiblingsQtStreamReader)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_IniKeys(benchmark::State& state) {
    const std::string path = KeysIni(state.range(0));
    const std::string last = "key" + std::to_string(state.range(0) - 1);
    char value[260];
    for (auto _ : state) {
        // The first read of a file loads it into the cache.
        if (!LIniGetString(path.c_str(), "Keys", last.c_str(), "", value)) state.SkipWithError("last key not found");
        state.PauseTiming();
        LIniCacheDestroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IniKeys)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_IniKeysQSettings(benchmark::State& state) {
    const std::string path = KeysIni(state.range(0));
    const QString last = QStringLiteral("Keys/key%1").arg(state.range(0) - 1);
    long stamp = 1000000000;
    for (auto _ : state) {
        // A new modification time makes QSettings read the file again.
        state.PauseTiming();
        const utimbuf times{stamp, ++stamp};
        utime(path.c_str(), &times);
        state.ResumeTiming();
        QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
        if (settings.value(last).toString().isEmpty()) state.SkipWithError("last key not found");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IniKeysQSettings)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A hosted-server reply of 1.2 MB: status line and headers, then the result
// and a long list of transcripts.
void BM_HostedServerReply(benchmark::State& state) {
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<delegate><result><command>transcriptlist</command>"
                       "<success>true</success><description>OK</description></result><transcripts>\n";
    for (int i = 0; body.size() < 1200000; ++i)
        body += "<transcript><id>" + std::to_string(i) + "</id><name>Letter " + std::to_string(i) +
                ".doc</name><deadline>2026-12-13 10:00</deadline></transcript>\n";
    body += "</transcripts></delegate>";
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
        body;
    LStringLongTemplate<char> replyText;
    replyText.Assign(reply.c_str());
    for (auto _ : state) {
        LDefaultTaskContext task;
        LDelegateRequest request("/delegate", 0);
        if (LDelegateParseReply(task, request, replyText) != 0) state.SkipWithError(request.GetMessage());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_HostedServerReply)->Unit(benchmark::kMillisecond);

}  // namespace
