// Our stand-in for the platform's audio hardware layer, on ALSA: the PCM
// devices the system names (name hints and card info) and one open PCM
// stream with interleaved 32-bit samples (full scale 2^31), whatever the
// device's own sample format is.
//
// Used by the capture and playback units of audio/engine, whose I/O threads
// call Read, Write and Wait; the device lists call the listing functions on
// whatever thread asks. One LAlsaPcm is used by one thread at a time.
//
// Every PCM opens non-blocking (a device held by another program never
// freezes the caller): Read and Write return 0 frames when the device is not
// ready, and Wait sleeps until it is. A PCM without a hardware clock (ALSA's
// "null" device, alone or under a plug-in such as "file") is always ready;
// HasClock() says so, and the I/O threads then pace themselves by the system
// clock. Results are 0 or a frame count on success, a negative error number
// otherwise; messages name the device and say why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LAlsaPcmHint {
    std::string name;         // what snd_pcm_open takes ("default", "plughw:CARD=Mic,DEV=0")
    std::string description;  // first line of the hint's description; empty when it has none
    bool input = false;
    bool output = false;
};

// Every PCM the configuration names, in ALSA's order.
std::vector<LAlsaPcmHint> LAlsaListPcmHints();

struct LAlsaCardInfo {
    int index = -1;
    std::string id;      // "PCH", "Mic"
    std::string driver;  // "HDA-Intel", "USB-Audio"
    std::string name;
};

// The sound cards of the system, by index.
std::vector<LAlsaCardInfo> LAlsaListCards();

// The card a device name points at ("CARD=<id>" or "hw:<n>" style); -1 when
// the name names no card.
int LAlsaCardOfDeviceName(const std::string& name, const std::vector<LAlsaCardInfo>& cards);

enum class LAlsaStream { kCapture, kPlayback };

// What a device offers, found by opening it briefly (non-blocking).
struct LAlsaCapabilities {
    unsigned minChannels = 0, maxChannels = 0;
    std::vector<unsigned> rates;  // the common rates it accepts, ascending
};
bool LAlsaQueryCapabilities(const char* name, LAlsaStream stream, LAlsaCapabilities* caps, std::string* error);

class LAlsaPcm {
public:
    LAlsaPcm() = default;
    ~LAlsaPcm();
    LAlsaPcm(const LAlsaPcm&) = delete;
    LAlsaPcm& operator=(const LAlsaPcm&) = delete;

    // Opens the device non-blocking with the rate and channels (the device's
    // nearest rate when it lacks this one: see Rate()) and a period near
    // periodFrames, with room for periods periods. 0 or a negative error;
    // *error says why.
    int Open(const char* name, LAlsaStream stream, unsigned rate, unsigned channels, unsigned long periodFrames,
             unsigned periods, std::string* error);
    void Close();
    bool IsOpen() const { return m_pcm != nullptr; }

    unsigned Rate() const { return m_rate; }
    unsigned Channels() const { return m_channels; }
    unsigned long PeriodFrames() const { return m_periodFrames; }
    unsigned long BufferFrames() const { return m_bufferFrames; }
    bool HasClock() const { return m_hasClock; }
    const std::string& Name() const { return m_name; }

    int Prepare();
    int Start();
    // Stops at once, dropping what is buffered.
    int Drop();
    // Playback: lets what is buffered play out, then stops (blocking).
    int Drain();

    // Up to frames frames; 0 when none are ready; negative on an error
    // (an overrun or underrun comes back as -EPIPE: call Recover).
    long Read(int32_t* samples, unsigned long frames);
    long Write(const int32_t* samples, unsigned long frames);
    // Frames ready to read or room to write; negative on an error.
    long Avail();
    // Frames between the application and the speaker (playback).
    long Delay();
    // Restarts after an overrun, underrun or suspend; 0 or negative.
    int Recover(int error);

    // Waits up to ms (-1: no limit) until the device is ready or wakeFd
    // (when >= 0) is readable: 1 device ready, 2 wake descriptor, 0 time-out,
    // negative on an error.
    int Wait(int wakeFd, int ms);

    static std::string ErrorText(int error);

private:
    long Transfer(int32_t* samples, unsigned long frames);

    void* m_pcm = nullptr;  // snd_pcm_t
    std::string m_name;
    unsigned m_rate = 0, m_channels = 0;
    unsigned long m_periodFrames = 0, m_bufferFrames = 0;
    bool m_hasClock = true;
    bool m_capture = true;
    bool m_sixteenBit = false;  // the device took only 16-bit samples
    std::vector<int16_t> m_convert;
};
