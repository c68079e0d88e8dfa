// CPU time per second of audio through the engine's device paths, on the
// test sound card (ALSA "file" PCM over "null", paced like a sound card):
//  - recording: capture unit, recorder, sound pipe, noise reduction and
//    streaming into a 44100 Hz mono WAV file (argument 1; 0 without the
//    noise reduction);
//  - playback: a 44100 Hz stereo WAV file through the player's feeder, ring
//    and render thread; with argument 1 one player plays every run, as the
//    main window's player does, so its device stays open between runs; with
//    0 each run has a new player, which opens and closes its device.
// The figure is the process's CPU time (all threads) divided by the seconds
// of audio; the bar is 20 ms per second (2 % of a core). While it plays, the
// main thread runs Qt's event loop, which is what receives the player's
// position and level updates in the program.
//
// Each is set beside its floor: a minimal paced ALSA writer (or reader) on
// the same device, format and period, that does nothing but sleep until a
// period is due and move it, measured in its thread's CPU time. The floor
// opens and closes its device in each run where ours does, and keeps it open
// where ours does. "ratio" is ours over the floor. For recording the floor
// runs in turns with ours. For playback it runs at the same time, on a copy
// of the test device with a file of its own, so that both meet the same load
// on the machine (which otherwise swings the ratio by a fifth from run to
// run). The floor's thread lives for the whole benchmark and is woken for
// each run, so no thread is made or ended inside the measurement; ours is the
// process's CPU time less all of that thread's. Each run gives its own ratio
// and "ratio" is their median (the mean would follow the run that met the
// most load); main_cpu_ms_per_audio_s is the main thread's share of ours,
// main_start_ms what one Play costs it, news_per_s the position updates the
// listener heard; render_ratio sets the render thread alone beside the floor
// over the same stretch of a run, and feeder_cpu_ms_per_audio_s is the
// feeder's part after the start. BM_MainThreadNews prices one such update on the main
// thread against a bare wake-up of a sleeping thread.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "audio/engine/recording_chain.h"
#include "audio/engine/sound_player.h"
#include "audio/formats/wav_reader.h"
#include "audio/formats/wav_writer.h"
#include "foundation/main_thread_handoff.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"

namespace {

std::string g_dir;

double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds() {
    return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// A private world: settings, the test sound card and its input.
void SetUpWorld(int rate) {
    static int argc = 1;
    static char name[] = "audio_io_bench";
    static char* argv[] = {name, nullptr};
    if (g_dir.empty()) {
        char templ[] = "/tmp/vd-bench.XXXXXX";
        g_dir = mkdtemp(templ);
        setenv("HOME", g_dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (g_dir + "/data").c_str(), 1);
        std::ofstream(g_dir + "/asound.conf")
            << "</usr/share/alsa/alsa.conf>\npcm.vdtest {\n type file\n slave.pcm \"null\"\n"
            << " infile \"" << g_dir << "/in.raw\"\n file \"" << g_dir << "/out.raw\"\n format \"raw\"\n}\n"
            << "pcm.vdfloor {\n type file\n slave.pcm \"null\"\n infile \"" << g_dir << "/in.raw\"\n file \"" << g_dir
            << "/floor.raw\"\n format \"raw\"\n}\n";
        setenv("ALSA_CONFIG_PATH", (g_dir + "/asound.conf").c_str(), 1);
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    // Speech-like input: a tone with noise, 20 s.
    std::vector<int32_t> in(static_cast<size_t>(rate) * 20);
    uint32_t seed = 1;
    for (size_t i = 0; i < in.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<int32_t>(seed) / 2147483648.0) * 0.01;
        in[i] = static_cast<int32_t>((0.3 * std::sin(2 * M_PI * 440 * i / rate) + noise) * 2147483647.0);
    }
    std::ofstream(g_dir + "/in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size() * 4));
    LSettingsWrite("Settings", "RecordDevice", "vdtest");
}

// The floor's device, opened the way our units open theirs: interleaved
// 32-bit samples, the given period and four periods. Null when it cannot be.
snd_pcm_t* OpenFloorPcm(snd_pcm_stream_t stream, unsigned rate, unsigned channels, unsigned long period) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "vdfloor", stream, 0) < 0) return nullptr;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S32, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 0,
                           static_cast<unsigned>(period * 4 * 1000000 / rate)) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

// The floor: for the given seconds sleeps until each period is due and
// writes or reads it; the last one only as far as the seconds go, as a player
// ends a file that is no whole number of periods long (the test device's file
// plug-in then stays out of step with its buffer's end into the next run on a
// device kept open, and writes a period in two pieces every few periods, on
// both sides alike). It opens the test device and closes it afterwards, or
// with kept, prepares that device and drops what it holds afterwards. The
// thread's CPU time per second of audio, opening and closing included.
double PacedFloorCpuPerSecond(snd_pcm_stream_t stream, unsigned rate, unsigned channels, unsigned long period,
                              double seconds, snd_pcm_t* kept = nullptr) {
    std::vector<int32_t> buffer(period * channels);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] =
            static_cast<int32_t>(200000 * 4096 * std::sin(2 * M_PI * 440 * static_cast<double>(i / channels) / rate));
    const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    snd_pcm_t* pcm = kept ? kept : OpenFloorPcm(stream, rate, channels, period);
    if (!pcm || snd_pcm_prepare(pcm) < 0) return -1;
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    const int64_t total = std::llround(seconds * rate);
    for (int64_t done = 0; done < total; done += static_cast<int64_t>(period)) {
        const auto n = static_cast<snd_pcm_uframes_t>(std::min<int64_t>(total - done, static_cast<int64_t>(period)));
        due.tv_nsec += static_cast<long>(n * 1000000000 / rate);
        if (due.tv_nsec >= 1000000000) {
            due.tv_nsec -= 1000000000;
            ++due.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        const snd_pcm_sframes_t moved = stream == SND_PCM_STREAM_PLAYBACK ? snd_pcm_writei(pcm, buffer.data(), n)
                                                                          : snd_pcm_readi(pcm, buffer.data(), n);
        if (moved < 0) snd_pcm_recover(pcm, static_cast<int>(moved), 1);
        benchmark::DoNotOptimize(buffer.data());
    }
    if (kept)
        snd_pcm_drop(pcm);
    else
        snd_pcm_close(pcm);
    return (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start) / seconds;
}

void BM_RecordingChain(benchmark::State& state) {
    const bool noiseReduction = state.range(0) != 0;
    SetUpWorld(noiseReduction ? 22050 : 44100);
    LSettingsWrite("Settings", "BackgroundNoiseReductionEnable", noiseReduction ? "1" : "0");
    const double seconds = 5.0;
    double cpu = 0, recorded = 0, floor = 0;
    for (auto _ : state) {
        floor += PacedFloorCpuPerSecond(SND_PCM_STREAM_CAPTURE, 44100, 1, 4410, seconds);
        LSoundSink sink = LCreateWavPcmSink((g_dir + "/take.wav").c_str(), 44100, 1, 16);
        VDSoundRecorder engine;
        if (!engine.StartRecording(sink)) {
            state.SkipWithError(engine.Result().Text());
            return;
        }
        const double start = ProcessCpuSeconds();
        LWaitForCondition([] { return false; }, static_cast<uint32_t>(seconds * 1000));
        engine.ClearRecordMode();
        cpu += ProcessCpuSeconds() - start;
        recorded += static_cast<double>(sink->FramesWritten()) / 44100.0;
    }
    const double ours = recorded > 0 ? cpu * 1000.0 / recorded : 0;
    floor = floor * 1000.0 / static_cast<double>(state.iterations());
    state.counters["cpu_ms_per_audio_s"] = ours;
    state.counters["floor_cpu_ms_per_audio_s"] = floor;
    state.counters["ratio"] = floor > 0 ? ours / floor : 0;
    state.counters["audio_s"] = recorded;
}

// The playback floor's thread: made once, it runs PacedFloorCpuPerSecond
// each time it is told to and sleeps in between.
class FloorThread {
public:
    explicit FloorThread(snd_pcm_t* kept)
        : m_kept(kept),
          m_thread([this] { Loop(); }) {
        pthread_setname_np(m_thread.native_handle(), "VDPlaybackFloor");
        pthread_getcpuclockid(m_thread.native_handle(), &m_clock);
    }
    ~FloorThread() {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    // All the CPU time the thread has used so far (any thread may ask).
    double CpuSeconds() const { return ::CpuSeconds(m_clock); }
    void Start(double seconds) {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_seconds = seconds;
            m_done = false;
        }
        m_changed.notify_all();
    }
    // Waits for the run started last; its CPU time per second of audio.
    double Result() {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_changed.wait(hold, [this] { return m_done; });
        return m_result;
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> hold(m_mutex);
        for (;;) {
            m_changed.wait(hold, [this] { return m_quit || m_seconds > 0; });
            if (m_quit) return;
            const double seconds = m_seconds;
            m_seconds = 0;
            hold.unlock();
            const double result = PacedFloorCpuPerSecond(SND_PCM_STREAM_PLAYBACK, 44100, 2, kPeriod, seconds, m_kept);
            hold.lock();
            m_result = result;
            m_done = true;
            m_changed.notify_all();
        }
    }

public:
    static constexpr unsigned long kPeriod = 1102;  // the unit's: rate / 40

private:
    snd_pcm_t* m_kept;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    double m_seconds = 0;
    double m_result = 0;
    bool m_done = false;
    bool m_quit = false;
    clockid_t m_clock{};
    std::thread m_thread;
};

// The CPU time so far of the process's live threads of this name, in
// seconds (the kernel's scheduler statistics, which any thread may read).
double NamedThreadsCpuSeconds(const std::string& name) {
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name) continue;
        double ns = 0;
        std::ifstream(task.path() / "schedstat") >> ns;
        total += ns * 1e-9;
    }
    return total;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_SoundPlayer(benchmark::State& state) {
    const bool keep = state.range(0) != 0;
    SetUpWorld(44100);
    LSettingsWrite("Settings", "PlayDevice", "vdtest");
    const std::string path = g_dir + "/play.wav";
    {
        LSoundSink sink = LCreateWavPcmSink(path.c_str(), 44100, 2, 16);
        std::vector<int32_t> block(8192 * 2);
        for (int64_t done = 0; done < 44100 * 5; done += 8192) {
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<int32_t>(200000 * std::sin(2 * M_PI * 440 * (done + i / 2) / 44100.0));
            sink->Write(block.data(), 8192);
        }
    }
    // The main thread runs Qt's own event loop, as the program's does while
    // something plays, until the listener hears the stop.
    struct Done : LSoundPlayerNotify {
        void OnPlayStop(int64_t) override {
            stopped = true;
            if (loop) loop->quit();
        }
        void OnPlayPosition(const LSoundTime*, int64_t) override { ++positions; }
        QEventLoop* loop = nullptr;
        bool stopped = false;
        int64_t positions = 0;
    } done;
    snd_pcm_t* floorPcm = keep ? OpenFloorPcm(SND_PCM_STREAM_PLAYBACK, 44100, 2, FloorThread::kPeriod) : nullptr;
    std::unique_ptr<LSoundPlayer> kept;
    std::vector<double> ratios, ours, floors, mains, starts, renders, feeders;
    double played = 0;
    {
        FloorThread floorThread(floorPcm);
        for (auto _ : state) {
            std::unique_ptr<LSoundPlayer> fresh;
            LSoundPlayer* player = kept.get();
            if (!player) {
                fresh = std::make_unique<LSoundPlayer>();
                player = fresh.get();
                player->listener = &done;
                player->BackEnd().SetPlayDevice(LReadPlayDeviceSetting());
            }
            QEventLoop loop;
            done.loop = &loop;
            done.stopped = false;
            LSoundSource source = LOpenWavSource(path.c_str());
            const double seconds = static_cast<double>(source->GetLength()) / 44100.0;
            const double floorStart = floorThread.CpuSeconds();
            const double start = ProcessCpuSeconds();
            const double mainStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            floorThread.Start(seconds);
            if (!player->Play(source)) {
                floorThread.Result();
                state.SkipWithError(player->Result().Text());
                break;
            }
            const double mainPlaying = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            // The player's own threads end when it stops: they are read
            // shortly before the end, beside the floor's over the same time.
            const double renderStart = NamedThreadsCpuSeconds("VDPlaybackIO");
            const double feederStart = NamedThreadsCpuSeconds("LSoundPlayer<T>");
            const double floorAtStart = floorThread.CpuSeconds();
            QTimer::singleShot(static_cast<int>(seconds * 1000) - 300, &loop, [&] {
                const double floorPart = floorThread.CpuSeconds() - floorAtStart;
                renders.push_back(floorPart > 0 ? (NamedThreadsCpuSeconds("VDPlaybackIO") - renderStart) / floorPart
                                                : 0);
                feeders.push_back((NamedThreadsCpuSeconds("LSoundPlayer<T>") - feederStart) * 1000.0 / (seconds - 0.3));
            });
            if (!done.stopped) loop.exec();
            const double floorRun = floorThread.Result();
            const double main = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainStart;
            const double cpu = ProcessCpuSeconds() - start - (floorThread.CpuSeconds() - floorStart);
            ours.push_back(cpu * 1000.0 / seconds);
            floors.push_back(floorRun * 1000.0);
            ratios.push_back(floorRun > 0 ? cpu / seconds / floorRun : 0);
            mains.push_back(main * 1000.0 / seconds);
            starts.push_back((mainPlaying - mainStart) * 1000.0);
            played += seconds;
            done.loop = nullptr;
            if (keep && fresh) kept = std::move(fresh);
        }
        kept.reset();
    }
    if (floorPcm) snd_pcm_close(floorPcm);
    state.counters["cpu_ms_per_audio_s"] = Median(ours);
    state.counters["floor_cpu_ms_per_audio_s"] = Median(floors);
    state.counters["ratio"] = Median(ratios);
    state.counters["ratio_min"] = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    state.counters["audio_s"] = played;
    // Of ours, the main thread's part: starting and stopping, Qt's event
    // loop and the position and level updates it receives.
    state.counters["main_cpu_ms_per_audio_s"] = Median(mains);
    state.counters["main_start_ms"] = Median(starts);
    // The render thread against the floor over the same time, and the
    // feeder's CPU time per second of audio.
    state.counters["render_ratio"] = Median(renders);
    state.counters["feeder_cpu_ms_per_audio_s"] = Median(feeders);
    state.counters["news_per_s"] = played > 0 ? static_cast<double>(done.positions) / played : 0;
}

// What one piece of news costs the main thread, the way the player sends
// it: a thread posts through LThreadQueuedNotify ten times a second and the
// main thread, in Qt's event loop, runs the (empty) handler. Its floor is the
// bare wake-up: the same thread writes an eventfd ten times a second and the
// main thread sleeps in poll and reads it. The two take turns, 30 posts each.
void BM_MainThreadNews(benchmark::State& state) {
    SetUpWorld(8000);
    struct News : LThreadQueuedNotify {
        ~News() override { Destroy(); }
        void OnNotify() override {
            if (++heard == wanted && loop) loop->quit();
        }
        QEventLoop* loop = nullptr;
        int heard = 0;
        int wanted = 0;
    };
    constexpr int kPosts = 30;
    const auto paced = [](auto post) {
        timespec due{};
        clock_gettime(CLOCK_MONOTONIC, &due);
        for (int i = 0; i < kPosts; ++i) {
            due.tv_nsec += 100000000;
            if (due.tv_nsec >= 1000000000) {
                due.tv_nsec -= 1000000000;
                ++due.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
            post();
        }
    };
    const int fd = eventfd(0, EFD_CLOEXEC);
    std::vector<double> ours, floors, ratios;
    for (auto _ : state) {
        News news;
        QEventLoop loop;
        news.loop = &loop;
        news.wanted = kPosts;
        double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        std::thread poster([&] { paced([&] { news.Post(); }); });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        const double our = (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start) / kPosts;
        poster.join();
        start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        std::thread waker([&] {
            paced([&] {
                const std::uint64_t one = 1;
                benchmark::DoNotOptimize(write(fd, &one, sizeof one));
            });
        });
        for (int i = 0; i < kPosts; ++i) {
            pollfd p{fd, POLLIN, 0};
            std::uint64_t value;
            if (poll(&p, 1, 60000) != 1 || read(fd, &value, sizeof value) != sizeof value) break;
        }
        const double bare = (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start) / kPosts;
        waker.join();
        ours.push_back(our * 1e6);
        floors.push_back(bare * 1e6);
        ratios.push_back(bare > 0 ? our / bare : 0);
    }
    close(fd);
    state.counters["main_us_per_news"] = Median(ours);
    state.counters["floor_us_per_wake"] = Median(floors);
    state.counters["ratio"] = Median(ratios);
}

}  // namespace

BENCHMARK(BM_SoundPlayer)->ArgName("kept")->Arg(1)->Arg(0)->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainThreadNews)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordingChain)->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);
