/*
 * Wraps ALSA for the audio engine: it lists PCM name hints and sound cards, maps a device name to
 * a card, probes a device's channel and rate ranges, and runs one open PCM stream. Each public
 * entry point that opens or lists devices calls InitAlsa first, so ALSA's stderr diagnostics are
 * silenced once per process. LAlsaPcm::Open sets hardware parameters, then software parameters,
 * and records the values the device actually granted. Read, Write, Wait, Avail, Delay, Recover and
 * the start/stop calls then act on that handle, and each answers -EBADF when none is open. Samples
 * always cross as interleaved 32-bit integers; a device that takes only 16-bit goes through
 * m_convert one period at a time.
 */
#include "platform/alsa/alsa_pcm.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// m_pcm is kept as void* so the header carries no ALSA types; this casts it back for each call.
snd_pcm_t* Pcm(void* p) {
    return static_cast<snd_pcm_t*>(p);
}

// ALSA prints its own diagnostics on stderr (a missing card, say, for every
// open of "default"); the program reports failures itself, with their text.
void QuietErrors(const char*, int, const char*, int, const char*, ...) {}

// call_once installs the handler a single time, even when a device list on one thread and an Open
// on an I/O thread arrive together.
void InitAlsa() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(QuietErrors); });
}

// snd_device_name_get_hint hands back a malloc'd copy or null; this copies it, frees it and maps
// null to "", so a missing field reads as empty.
std::string TakeHint(void* hint, const char* what) {
    char* text = snd_device_name_get_hint(hint, what);
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

// True when the PCM, or the PCM a plug-in chain ends in, is ALSA's null
// device: it has no clock and is always ready.
bool IsClockless(snd_pcm_t* pcm) {
    if (snd_pcm_type(pcm) == SND_PCM_TYPE_NULL) return true;
    snd_output_t* out = nullptr;
    // The type of the top PCM only reveals a bare null device, so plug-in chains are recognised by
    // searching the dump text. When the buffer or the dump fails, the PCM is taken to have a
    // clock.
    if (snd_output_buffer_open(&out) < 0) return false;
    bool clockless = false;
    if (snd_pcm_dump(pcm, out) == 0) {
        char* text = nullptr;
        const size_t n = snd_output_buffer_string(out, &text);
        // "Slave: Null PCM", or "Slave #0: Null PCM" under a multi plug-in.
        clockless = text && std::string(text, n).find(": Null PCM") != std::string::npos;
    }
    // text points into the output buffer, so it is copied into a string before this close.
    snd_output_close(out);
    return clockless;
}

// Only these rates are probed, in this order, so caps->rates comes out ascending and never holds
// any other rate.
constexpr unsigned kCommonRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

}  // namespace

std::vector<LAlsaPcmHint> LAlsaListPcmHints() {
    InitAlsa();
    std::vector<LAlsaPcmHint> list;
    void** hints = nullptr;
    // Card -1 asks for the hints of every card at once. A failure, or a null list, yields an empty
    // vector.
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return list;
    for (void** h = hints; *h; ++h) {
        LAlsaPcmHint entry;
        entry.name = TakeHint(*h, "NAME");
        if (entry.name.empty()) continue;
        std::string description = TakeHint(*h, "DESC");
        // With no newline, find gives npos and substr keeps the whole text.
        entry.description = description.substr(0, description.find('\n'));
        const std::string io = TakeHint(*h, "IOID");
        // A hint without IOID serves both directions, so both flags are set; "Input" or "Output"
        // sets just one.
        entry.input = io.empty() || io == "Input";
        entry.output = io.empty() || io == "Output";
        list.push_back(std::move(entry));
    }
    snd_device_name_free_hint(hints);
    return list;
}

std::vector<LAlsaCardInfo> LAlsaListCards() {
    InitAlsa();
    std::vector<LAlsaCardInfo> cards;
    int card = -1;
    // card starts at -1 so the first call yields the first card; the loop ends on an error or when
    // ALSA sets card to -1 after the last.
    while (snd_card_next(&card) == 0 && card >= 0) {
        char ctlName[32];
        std::snprintf(ctlName, sizeof ctlName, "hw:%d", card);
        snd_ctl_t* ctl = nullptr;
        // A card whose control cannot be opened, or whose info cannot be read, is left out, so the
        // indexes in the list may have gaps.
        if (snd_ctl_open(&ctl, ctlName, SND_CTL_NONBLOCK) < 0) continue;
        snd_ctl_card_info_t* info = nullptr;
        if (snd_ctl_card_info_malloc(&info) == 0) {
            if (snd_ctl_card_info(ctl, info) == 0) {
                LAlsaCardInfo c;
                c.index = card;
                c.id = snd_ctl_card_info_get_id(info);
                c.driver = snd_ctl_card_info_get_driver(info);
                c.name = snd_ctl_card_info_get_name(info);
                cards.push_back(std::move(c));
            }
            snd_ctl_card_info_free(info);
        }
        snd_ctl_close(ctl);
    }
    return cards;
}

// With "CARD=", the id runs to the next ',' or '}': "plughw:CARD=Mic,DEV=0" gives "Mic". Otherwise
// it is the text after the first ':' up to ',': "hw:1,0" gives "1". "default" has no colon and
// gives -1.
int LAlsaCardOfDeviceName(const std::string& name, const std::vector<LAlsaCardInfo>& cards) {
    std::string card;
    const size_t at = name.find("CARD=");
    if (at != std::string::npos) {
        card = name.substr(at + 5);
        card = card.substr(0, card.find_first_of(",}"));
    } else {
        const size_t colon = name.find(':');
        if (colon == std::string::npos) return -1;
        card = name.substr(colon + 1);
        card = card.substr(0, card.find(','));
    }
    // Ids are matched first. After that, a short all-digit text is read as an index, and only an
    // index present in cards is returned.
    if (card.empty()) return -1;
    for (const LAlsaCardInfo& c : cards) {
        if (c.id == card) return c.index;
    }
    // At most three digits keeps atoi well inside int range.
    if (std::all_of(card.begin(), card.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) && card.size() < 4) {
        const int n = std::atoi(card.c_str());
        for (const LAlsaCardInfo& c : cards) {
            if (c.index == n) return n;
        }
    }
    return -1;
}

// caps is written only when the device opens and its full configuration can be read. Otherwise
// *error names the device, and caps keeps its old values.
bool LAlsaQueryCapabilities(const char* name, LAlsaStream stream, LAlsaCapabilities* caps, std::string* error) {
    InitAlsa();
    snd_pcm_t* pcm = nullptr;
    int e = snd_pcm_open(&pcm, name, stream == LAlsaStream::kCapture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                         SND_PCM_NONBLOCK);
    if (e < 0) {
        if (error) *error = std::string("Cannot open the audio device \"") + name + "\": " + snd_strerror(e);
        return false;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    bool ok = snd_pcm_hw_params_malloc(&hw) == 0;
    if (ok && snd_pcm_hw_params_any(pcm, hw) >= 0) {
        // Access is narrowed to interleaved first, as Open demands the same, so the channel range
        // and rates reported are ones Open can get.
        snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
        snd_pcm_hw_params_get_channels_min(hw, &caps->minChannels);
        snd_pcm_hw_params_get_channels_max(hw, &caps->maxChannels);
        caps->rates.clear();
        for (unsigned rate : kCommonRates) {
            if (snd_pcm_hw_params_test_rate(pcm, hw, rate, 0) == 0) caps->rates.push_back(rate);
        }
    } else {
        ok = false;
        if (error) *error = std::string("Cannot read what the audio device \"") + name + "\" offers";
    }
    // hw is null when the allocation failed. The probe PCM is closed on every path after a
    // successful open.
    if (hw) snd_pcm_hw_params_free(hw);
    snd_pcm_close(pcm);
    return ok;
}

LAlsaPcm::~LAlsaPcm() {
    Close();
}

// Close runs first, so reopening an open object releases the previous handle. fail sets *error,
// closes the half-opened handle, and turns a non-negative code into -EINVAL so callers always see
// a negative result.
int LAlsaPcm::Open(const char* name, LAlsaStream stream, unsigned rate, unsigned channels, unsigned long periodFrames,
                   unsigned periods, std::string* error) {
    InitAlsa();
    Close();
    m_name = name;
    m_capture = stream == LAlsaStream::kCapture;
    auto fail = [&](int e, const char* what) {
        if (error) *error = "Cannot " + std::string(what) + " the audio device \"" + m_name + "\": " + snd_strerror(e);
        Close();
        return e < 0 ? e : -EINVAL;
    };
    snd_pcm_t* pcm = nullptr;
    int e = snd_pcm_open(&pcm, name, m_capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (e < 0) return fail(e, "open");
    m_pcm = pcm;

    snd_pcm_hw_params_t* hw = nullptr;
    if ((e = snd_pcm_hw_params_malloc(&hw)) < 0) return fail(e, "set up");
    // HwFree frees hw on every return after this point, including each fail path.
    struct HwFree {
        snd_pcm_hw_params_t* p;
        ~HwFree() { snd_pcm_hw_params_free(p); }
    } hwFree{hw};
    if ((e = snd_pcm_hw_params_any(pcm, hw)) < 0) return fail(e, "set up");
    if ((e = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        return fail(e, "use interleaved samples on");
    m_sixteenBit = false;
    // S32 is tried first. S16 is used only when S32 is refused, and m_sixteenBit then routes
    // Transfer through the conversion buffer.
    if (snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S32) < 0) {
        if ((e = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16)) < 0)
            return fail(e, "use 32- or 16-bit samples on");
        m_sixteenBit = true;
    }
    if ((e = snd_pcm_hw_params_set_channels(pcm, hw, channels)) < 0) return fail(e, "set the channel count of");
    unsigned r = rate;
    // r may come back as the device's nearest rate: asking 44100 of a device with only 48000 gives
    // 48000, which Rate() reports.
    if ((e = snd_pcm_hw_params_set_rate_near(pcm, hw, &r, nullptr)) < 0) return fail(e, "set the sample rate of");
    snd_pcm_uframes_t period = periodFrames;
    if ((e = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr)) < 0)
        return fail(e, "set the period size of");
    // The buffer always holds at least two periods, so periods of 0 or 1 still double the period.
    // A period of 1024 with periods 4 asks for 4096 frames, which the device may round.
    snd_pcm_uframes_t buffer = period * std::max(periods, 2u);
    if ((e = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer)) < 0) return fail(e, "set the buffer size of");
    if ((e = snd_pcm_hw_params(pcm, hw)) < 0) return fail(e, "set up");
    // The _near setters may have adjusted the requests, so the granted period, buffer and rate are
    // read back after the configuration is committed.
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    snd_pcm_hw_params_get_rate(hw, &r, nullptr);

    snd_pcm_sw_params_t* sw = nullptr;
    if ((e = snd_pcm_sw_params_malloc(&sw)) < 0) return fail(e, "set up");
    snd_pcm_sw_params_current(pcm, sw);
    // Wait reports ready only when a whole period can be moved.
    snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    // Capture starts at once, playback once a period is written (also after
    // an underrun was mended).
    snd_pcm_sw_params_set_start_threshold(pcm, sw, m_capture ? 1 : period);
    // sw is freed before e is checked, so the failure path does not keep it.
    e = snd_pcm_sw_params(pcm, sw);
    snd_pcm_sw_params_free(sw);
    if (e < 0) return fail(e, "set up");

    m_rate = r;
    m_channels = channels;
    m_periodFrames = period;
    m_bufferFrames = buffer;
    m_hasClock = !IsClockless(pcm);
    // One period per channel suffices, because Transfer never moves more than a period per chunk
    // in 16-bit mode.
    if (m_sixteenBit) m_convert.assign(period * channels, 0);
    return 0;
}

void LAlsaPcm::Close() {
    if (m_pcm) snd_pcm_close(Pcm(m_pcm));
    m_pcm = nullptr;
}

int LAlsaPcm::Prepare() {
    return m_pcm ? snd_pcm_prepare(Pcm(m_pcm)) : -EBADF;
}
int LAlsaPcm::Start() {
    return m_pcm ? snd_pcm_start(Pcm(m_pcm)) : -EBADF;
}
int LAlsaPcm::Drop() {
    return m_pcm ? snd_pcm_drop(Pcm(m_pcm)) : -EBADF;
}

int LAlsaPcm::Drain() {
    if (!m_pcm) return -EBADF;
    // snd_pcm_drain on a non-blocking handle returns -EAGAIN instead of waiting. The handle is
    // made blocking for the drain, then non-blocking again for later calls.
    snd_pcm_nonblock(Pcm(m_pcm), 0);
    const int e = snd_pcm_drain(Pcm(m_pcm));
    snd_pcm_nonblock(Pcm(m_pcm), 1);
    return e;
}

// Read on a playback stream, or Write on a capture stream, answers -EBADF.
long LAlsaPcm::Read(int32_t* samples, unsigned long frames) {
    return m_capture ? Transfer(samples, frames) : -EBADF;
}

long LAlsaPcm::Write(const int32_t* samples, unsigned long frames) {
    // Playback only reads from the samples.
    return m_capture ? -EBADF : Transfer(const_cast<int32_t*>(samples), frames);
}

// Loops until all frames are moved, the device has no more data or room (-EAGAIN or 0), or an
// error occurs. An error after some frames were moved returns that count rather than the error.
long LAlsaPcm::Transfer(int32_t* samples, unsigned long frames) {
    if (!m_pcm) return -EBADF;
    snd_pcm_t* pcm = Pcm(m_pcm);
    long total = 0;
    while (frames > 0) {
        snd_pcm_sframes_t n;
        if (m_sixteenBit) {
            const unsigned long chunk = std::min<unsigned long>(frames, m_periodFrames);
            const size_t count = chunk * m_channels;
            if (m_capture) {
                n = snd_pcm_readi(pcm, m_convert.data(), chunk);
                // Each 16-bit sample is shifted left by 16 through uint32_t, so negative values
                // shift without signed overflow: -1 becomes -65536. A negative n skips the loop.
                for (long i = 0; i < n * static_cast<long>(m_channels); ++i)
                    samples[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(m_convert[i])) << 16);
            } else {
                // The arithmetic shift keeps the top 16 bits: 0x7FFFFFFF becomes 32767. If writei
                // takes only part of the chunk, the next pass converts again from the advanced
                // position.
                for (size_t i = 0; i < count; ++i)
                    m_convert[i] = static_cast<int16_t>(samples[i] >> 16);
                n = snd_pcm_writei(pcm, m_convert.data(), chunk);
            }
        } else {
            n = m_capture ? snd_pcm_readi(pcm, samples, frames) : snd_pcm_writei(pcm, samples, frames);
        }
        // Nothing more is ready now, so the frames moved so far are returned: 0 when none were.
        if (n == -EAGAIN || n == 0) break;
        if (n < 0) return total > 0 ? total : n;
        total += n;
        frames -= static_cast<unsigned long>(n);
        // Interleaved data advance by frames times channels.
        samples += n * m_channels;
    }
    return total;
}

long LAlsaPcm::Avail() {
    return m_pcm ? snd_pcm_avail(Pcm(m_pcm)) : -EBADF;
}

long LAlsaPcm::Delay() {
    if (!m_pcm) return -EBADF;
    snd_pcm_sframes_t delay = 0;
    const int e = snd_pcm_delay(Pcm(m_pcm), &delay);
    return e < 0 ? e : delay;
}

// The last argument 1 keeps ALSA silent. It mends -EPIPE, -ESTRPIPE and -EINTR and returns other
// errors.
int LAlsaPcm::Recover(int error) {
    return m_pcm ? snd_pcm_recover(Pcm(m_pcm), error, 1) : -EBADF;
}

int LAlsaPcm::Wait(int wakeFd, int ms) {
    if (!m_pcm) return -EBADF;
    snd_pcm_t* pcm = Pcm(m_pcm);
    const int count = snd_pcm_poll_descriptors_count(pcm);
    if (count < 0) return count;
    // The array has room for the device's descriptors plus one slot for wakeFd. That slot is left
    // out of the poll count when wakeFd is negative.
    std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
    const int got = snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(count));
    if (got < 0) return got;
    fds[static_cast<size_t>(got)] = pollfd{wakeFd, POLLIN, 0};
    // got is at most count, so index got is inside the array.
    const nfds_t total = static_cast<nfds_t>(got) + (wakeFd >= 0 ? 1 : 0);
    while (true) {
        // An EINTR retry or a spurious wake starts ms over, so the total wait can exceed ms.
        const int r = poll(fds.data(), total, ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        if (r == 0) return 0;
        // The wake descriptor is checked before the device, so a wake wins when both are ready.
        if (wakeFd >= 0 && (fds[static_cast<size_t>(got)].revents & POLLIN)) return 2;
        unsigned short revents = 0;
        // ALSA translates revents, because a plug-in's descriptors need not signal in the stream's
        // own direction.
        const int e = snd_pcm_poll_descriptors_revents(pcm, fds.data(), static_cast<unsigned>(got), &revents);
        if (e < 0) return e;
        if (revents & (POLLERR | POLLNVAL)) return -EIO;
        if (revents & (m_capture ? POLLIN : POLLOUT)) return 1;
        // Woken without the device being ready (a plug-in's internal event):
        // poll again; the caller's time-out is counted from here.
    }
}

// Maps a negative ALSA or errno code to ALSA's message text.
std::string LAlsaPcm::ErrorText(int error) {
    return snd_strerror(error);
}
