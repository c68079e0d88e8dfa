#include "audio/engine/playback_unit.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "audio/engine/audio_devices.h"
#include "audio/engine/capture_unit.h"
#include "audio/engine/channel_map.h"
#include "foundation/thread.h"
#include "platform/alsa/alsa_pcm.h"

namespace {

constexpr unsigned kPlaybackPeriods = 4;
// The news listener hears about this often (more often only where levels
// are published less often than this): each time wakes the main thread,
// which costs about as much as one period's write.
constexpr int64_t kNewsPerSecond = 10;

using Clock = std::chrono::steady_clock;

}  // namespace

// Stands in for the platform's audio thread: asks Render for a period
// whenever the device has room for one, and writes it to the device.
class LSoundPlayerLLCA::RenderThread : public LThread {
public:
    explicit RenderThread(LSoundPlayerLLCA& unit)
        : LThread("VDPlaybackIO"),
          m_unit(unit) {}
    ~RenderThread() override { StopAndWait(); }

protected:
    void Run() override {
        LAlsaPcm& pcm = *m_unit.m_pcm;
        const int ch = static_cast<int>(pcm.Channels());
        const int64_t period = static_cast<int64_t>(pcm.PeriodFrames());
        const int64_t rate = pcm.Rate();
        std::vector<int32_t> buffer(static_cast<size_t>(period * ch));
        // The source's frames before they are routed into the device's channels.
        std::vector<int32_t> staging(static_cast<size_t>(period * std::max<int>(m_unit.m_ring.Channels(), 1)));
        const bool paced = !pcm.HasClock();
        const Clock::time_point start = Clock::now();
        int64_t rendered = 0;
        // Render publishes levels once rate / 30 frames have passed, so every
        // publishFrames as periods come. The news goes out at the publication
        // after which waiting for the next one would leave more than a tenth
        // of a second between two: never fewer than ten a second, and at each
        // publication where they come less often than that.
        const int64_t newsFrames = std::max<int64_t>(rate / kNewsPerSecond, 1);
        const int64_t publishFrames = std::max<int64_t>((rate / 30 + period - 1) / period, 1) * period;
        int64_t sinceNews = 0;
        int failures = 0;
        while (!IsCancelled()) {
            int64_t room = period;
            if (paced) {
                if (SleepUntil(start + std::chrono::microseconds(rendered * 1000000 / rate)) != 0) break;
            } else {
                const int r = pcm.Wait(StopSignal().ReadFd(), 1000);
                if (r == 2) break;
                if (r == 0) continue;
                const long avail = pcm.Avail();
                if (avail < 0) {
                    if (pcm.Recover(static_cast<int>(avail)) < 0 && ++failures > 8) return;
                    continue;
                }
                room = std::min<int64_t>(avail, period);
                if (room < 1) continue;
            }
            const bool routed = ch != m_unit.m_ring.Channels() || m_unit.IsRouted();
            const int64_t k = m_unit.Render(routed ? staging.data() : buffer.data(), room);
            if (routed) m_unit.Route(staging.data(), k, buffer.data(), ch);
            sinceNews += room;
            // Told outside the unit's lock, which the listener's readers take.
            if (m_unit.m_published && sinceNews + publishFrames > newsFrames) {
                sinceNews = 0;
                if (m_unit.m_news) m_unit.m_news->OnRenderNews();
            }
            m_unit.m_published = false;
            rendered += paced ? room : 0;
            int64_t frames = k;
            if (k == 0) {
                // A device without a clock cannot run dry; a real one plays silence.
                if (paced) continue;
                std::fill(buffer.begin(), buffer.begin() + room * ch, 0);
                frames = room;
            }
            const long w = pcm.Write(buffer.data(), static_cast<unsigned long>(frames));
            if (w < 0) {
                if (pcm.Recover(static_cast<int>(w)) < 0 && ++failures > 8) return;
                continue;
            }
            failures = 0;
        }
    }

private:
    LSoundPlayerLLCA& m_unit;
};

LSoundPlayerLLCA::LSoundPlayerLLCA(LSignalObject* dataFed, LSignalObject* feederEnded)
    : m_dataFed(dataFed),
      m_feederEnded(feederEnded) {
    m_source.ResetToNull();
    m_device = LSoundPlayDevice{};  // the system default until the owner sets one
    m_ring.Init(44100, 2, kPlaybackRingSamples);
}

LSoundPlayerLLCA::~LSoundPlayerLLCA() {
    Stop();
    Close();
}

const std::string& LSoundPlayerLLCA::DeviceName() const {
    static const std::string none;
    return m_pcm ? m_pcm->Name() : none;
}

bool LSoundPlayerLLCA::OpenUnit() {
    const auto fits = [this](int channels) {
        return m_pcm && m_pcm->IsOpen() && static_cast<int32_t>(m_pcm->Rate()) == m_rate &&
               static_cast<int>(m_pcm->Channels()) == channels;
    };
    bool identity;
    {
        LLockGuard guard(m_lock);
        m_map = LMakePlaybackChannelMap(&m_device, m_channels);
        identity = m_map.IsIdentity();
    }
    // A device kept open that fits the source plays on; finding the device's
    // name would list every card (milliseconds of work) for nothing.
    if (identity && fits(m_channels)) return true;
    const std::string name = LGetPlayDeviceAlsaName(m_device.index);
    int channels = m_channels;
    if (!identity) {
        LLockGuard guard(m_lock);
        channels = LDeviceChannelsFor(name.c_str(), false, m_map.deviceChannels);
        if (channels == 0) {
            m_result =
                LKeptResult(LFailF("The audio device \"%s\" has no output channel %d", name, m_map.deviceChannels));
            return false;
        }
    }
    if (fits(channels)) return true;
    Close();
    auto pcm = std::make_unique<LAlsaPcm>();
    const unsigned long period = static_cast<unsigned long>(std::clamp(m_rate / 40, 256, 4096));
    std::string error;
    if (pcm->Open(name.c_str(), LAlsaStream::kPlayback, static_cast<unsigned>(m_rate), static_cast<unsigned>(channels),
                  period, kPlaybackPeriods, &error) != 0) {
        m_result = LKeptResult(LFailText(error.c_str()));
        return false;
    }
    if (static_cast<int32_t>(pcm->Rate()) != m_rate) {
        m_result = LKeptResult(LFailF("The audio device \"%s\" cannot play at %d Hz", name, m_rate));
        return false;
    }
    m_pcm = std::move(pcm);
    m_render = std::make_unique<RenderThread>(*this);
    return true;
}

void LSoundPlayerLLCA::SetSource(const LSoundSource& source) {
    if (source->Status() != kSourceOk) return;
    LLockGuard guard(m_lock);
    if (source->Channels() != m_ring.Channels()) {
        m_ring.SetChannels(source->Channels());
        m_levels = {};
        m_levels.channelCount = source->Channels();
    }
    m_levels.channelCount = source->Channels();
    m_source = source;
    m_rate = source->SampleRate();
    m_channels = source->Channels();
}

bool LSoundPlayerLLCA::Open(const LSoundSource& source, LPlaybackNewsListener* news) {
    m_result = LKeptResult();
    SetSource(source);
    if (!OpenUnit()) {
        m_source.ResetToNull();
        return false;
    }
    {
        LLockGuard guard(m_lock);
        m_markedPosition = m_source->GetPosition();
        m_renderedAtMark = m_rendered;
    }
    m_news = news;
    return true;
}

bool LSoundPlayerLLCA::Start() {
    if (!m_pcm) return false;
    if (m_ring.UsedFrames() < 1) {
        pollfd fds[2] = {{m_dataFed->ReadFd(), POLLIN, 0}, {m_feederEnded->ReadFd(), POLLIN, 0}};
        const int r = poll(fds, 2, LDeviceStartWaitMs());
        if (r <= 0 || (fds[1].revents & POLLIN)) {
            m_result = LKeptResult(LFailText("Nothing to play reached the audio device within 5 seconds"));
            return false;
        }
    }
    m_pcm->Drop();
    if (m_pcm->Prepare() < 0 || m_render->Start(kLThreadPriorityTimeCritical) != 0) {
        m_result = LKeptResult(LFail("Cannot start the audio device", m_pcm->Name().c_str()));
        return false;
    }
    m_flags.store(1, std::memory_order_release);
    return true;
}

void LSoundPlayerLLCA::Stop() {
    if (m_render) m_render->StopAndWait();
    if (m_pcm) m_pcm->Drop();
    LLockGuard guard(m_lock);
    m_ring.Clear();
    m_flags.store(0, std::memory_order_release);
    m_source.ResetToNull();
}

void LSoundPlayerLLCA::Close() {
    m_render.reset();
    m_pcm.reset();
}

void LSoundPlayerLLCA::Prefill() {
    const int64_t left = m_source->GetLength() - m_source->GetPosition();
    m_ring.FillFromSource(*m_source, std::min<int64_t>({left, 8192, m_rate / 30}));
}

void LSoundPlayerLLCA::Seek() {
    {
        LLockGuard guard(m_lock);
        m_ring.Clear();
    }
    Prefill();
    MarkPosition();
}

void LSoundPlayerLLCA::Fill(int64_t n) {
    m_ring.FillFromSource(*m_source, std::min<int64_t>(static_cast<int64_t>(LCARingBuffer::kChunkFrames), n));
    MarkPosition();
}

void LSoundPlayerLLCA::MarkPosition() {
    // Under the lock no period is rendered between the look at the ring and
    // the count of rendered frames.
    LLockGuard guard(m_lock);
    m_markedPosition = GetPosition();
    m_renderedAtMark = m_rendered;
}

int64_t LSoundPlayerLLCA::Position() {
    LLockGuard guard(m_lock);
    return m_markedPosition + (m_rendered - m_renderedAtMark);
}

bool LSoundPlayerLLCA::HasRoomForChunk() {
    return m_ring.FreeFrames() > 8191;
}

LResult LSoundPlayerLLCA::WaitForRoom(LThread& feeder, int64_t frames, uint32_t ms) {
    if (m_ring.ArmRoomSignal(frames)) return kLDone;
    return feeder.WaitSignal(m_ring.RoomSignal(), ms);
}

int64_t LSoundPlayerLLCA::GetBufferedFrames() {
    if (!IsPlaying()) return 0;
    return m_ring.UsedFrames();
}

bool LSoundPlayerLLCA::HasBufferedFrames() {
    return m_ring.UsedFrames() >= 1;
}

int64_t LSoundPlayerLLCA::GetPosition() {
    const int64_t p = m_source->GetPosition();
    // What the ring holds has not been played, also before the unit has
    // started: the feeder may fill a whole short file before Start runs.
    int64_t d = -m_ring.UsedFrames();
    m_source->GetInfo(kSoundInfoBufferedFrames, &d);
    return std::max<int64_t>(p + d, 0);
}

int32_t LSoundPlayerLLCA::SetVolumeReturnGain(int db) {
    const int32_t gain = LdBToGain(static_cast<signed char>(std::clamp(db, -127, 127))) >> 15;
    m_gain.store(gain, std::memory_order_relaxed);
    return gain;
}

void LSoundPlayerLLCA::SetPlayDevice(const LSoundPlayDevice& device) {
    if (device.index == m_device.index) {
        const bool sameChannels =
            device.firstChannel == m_device.firstChannel && device.secondChannel == m_device.secondChannel;
        m_device = device;
        if (sameChannels || !m_pcm) return;
        // Only the channels changed: the open device takes the new map at
        // once when it has the channels for it, else it opens again.
        LLockGuard guard(m_lock);
        const LPlaybackChannelMap map = LMakePlaybackChannelMap(&m_device, m_channels);
        const int open = static_cast<int>(m_pcm->Channels());
        if (map.deviceChannels <= open) {
            m_map = map;
            return;
        }
    }
    m_device = device;
    const bool playing = IsPlaying();
    Close();
    if (m_source->Status() == kSourceOk && OpenUnit() && playing) m_render->Start(kLThreadPriorityTimeCritical);
}

bool LSoundPlayerLLCA::IsRouted() {
    LLockGuard guard(m_lock);
    return !m_map.IsIdentity();
}

void LSoundPlayerLLCA::Route(const int32_t* in, int64_t frames, int32_t* out, int outChannels) {
    LLockGuard guard(m_lock);
    LRouteChannels(m_map, in, frames, out, outChannels);
}

LDBMultiChannel<LdB<signed char>> LSoundPlayerLLCA::OutputLevels() {
    LLockGuard guard(m_lock);
    return m_levels;
}

int64_t LSoundPlayerLLCA::Render(int32_t* out, int64_t frames) {
    LLockGuard guard(m_lock);
    const int ch = m_ring.Channels();
    const int64_t k = std::min<int64_t>(frames, m_ring.UsedFrames());
    signed char levels[256];
    if (k > 0) {
        m_ring.ReadOut(out, k, m_gain.load(std::memory_order_relaxed), levels);
        m_rendered += k;
    } else {
        std::fill(levels, levels + ch, static_cast<signed char>(129));
    }
    m_framesSincePublish += frames;
    m_renderCalls += 1;
    for (int c = 0; c < ch && c < 255; ++c)
        m_sums[c] += std::pow(10.0, levels[c] / 20.0);
    if (m_framesSincePublish < m_rate / 30 && k >= frames) return k;
    for (int c = 0; c < ch && c < 255; ++c) {
        const double x = m_sums[c] / m_renderCalls;
        signed char level = static_cast<signed char>(129);
        if (x > 0) {
            const double v = std::clamp(20.0 * std::log10(x), -127.0, 127.0);
            level = static_cast<signed char>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
        }
        m_levels.level[c] = level;
        m_sums[c] = 0;
    }
    m_levels.channelCount = static_cast<uint8_t>(ch);
    m_published = true;
    m_framesSincePublish = 0;
    m_renderCalls = 0;
    return k;
}
