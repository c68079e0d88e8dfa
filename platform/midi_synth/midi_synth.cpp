/*
 * Drives a software synthesiser from packed MIDI channel messages and renders its sound as planar
 * float audio. Create installs the library's log handlers once, picks a SoundFont, checks the
 * rate, then makes the settings, the synth and the loaded SoundFont in that order, stopping with a
 * user message at the first failure. Send, Reset and Render do nothing, or fail, until Create has
 * succeeded; the destructor frees whatever Create made.
 */
#include "platform/midi_synth/midi_synth.h"

#include <fluidsynth.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

namespace {

// The library's own error texts, kept per thread for the message of a
// failed Create; its warnings (an instrument the SoundFont lacks) are not
// the user's business and it would print them on standard error.
thread_local std::string t_libraryError;

// Only the latest panic or error text of the calling thread is kept, each one replacing the last.
void KeepLibraryError(int, const char* message, void*) {
    t_libraryError = message ? message : "";
}
void DropLibraryMessage(int, const char*, void*) {}

void RouteLibraryMessages() {
    static std::once_flag once;
    // The library keeps one handler per level for the whole process, so they are installed once
    // however many synthesisers are made, on any thread.
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, KeepLibraryError, nullptr);
        fluid_set_log_function(FLUID_ERR, KeepLibraryError, nullptr);
        fluid_set_log_function(FLUID_WARN, DropLibraryMessage, nullptr);
        fluid_set_log_function(FLUID_INFO, DropLibraryMessage, nullptr);
        fluid_set_log_function(FLUID_DBG, DropLibraryMessage, nullptr);
    });
}

}  // namespace

std::string LFindDefaultSoundFont() {
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    // Every folder is tried for the .sf2 name before any folder is tried for the .sf3 one, so an
    // .sf2 in the last folder wins over an .sf3 in the first.
    for (const char* name : {"/sounds/sf2/default-GM.sf2", "/sounds/sf3/default-GM.sf3"}) {
        std::string_view rest = list;
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string_view dir = rest.substr(0, colon);
            // Example: "/opt/share::rel:/usr/share" yields "/opt/share", "", "rel" and
            // "/usr/share", and the middle two are skipped below; the entry after the last colon
            // empties rest and ends the loop.
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            // Relative entries are invalid in the list and are passed over.
            if (dir.empty() || dir[0] != '/') continue;
            const std::string path = std::string(dir) + name;
            if (::access(path.c_str(), R_OK) == 0) return path;
        }
    }
    return {};
}

LPlatformMidiSynth::~LPlatformMidiSynth() {
    if (m_synth) delete_fluid_synth(m_synth);
    if (m_settings) delete_fluid_settings(m_settings);
}

bool LPlatformMidiSynth::Create(int32_t sampleRate, const char* soundFontPath) {
    RouteLibraryMessages();
    m_message.clear();
    m_soundFont = soundFontPath && *soundFontPath ? soundFontPath : LFindDefaultSoundFont();
    if (m_soundFont.empty()) {
        m_message = "No General MIDI SoundFont is installed (sounds/sf2/default-GM.sf2, from a package such as "
                    "timgm6mb-soundfont)";
        return false;
    }
    if (sampleRate < 8000 || sampleRate > 96000) {
        m_message = "The synthesiser cannot play at " + std::to_string(sampleRate) + " Hz";
        return false;
    }
    m_settings = new_fluid_settings();
    if (!m_settings) {
        m_message = "Cannot make the synthesiser's settings";
        return false;
    }
    fluid_settings_setnum(m_settings, "synth.sample-rate", sampleRate);
    fluid_settings_setint(m_settings, "synth.reverb.active", 0);
    fluid_settings_setint(m_settings, "synth.chorus.active", 0);
    // Cleared so that a text left by an earlier call on this thread is not reported as this
    // failure.
    t_libraryError.clear();
    m_synth = new_fluid_synth(m_settings);
    if (!m_synth) {
        m_message = "Cannot make the synthesiser: " + t_libraryError;
        return false;
    }
    t_libraryError.clear();
    if (fluid_synth_sfload(m_synth, m_soundFont.c_str(), 1) == FLUID_FAILED) {
        m_message = "Cannot load the SoundFont \"" + m_soundFont + "\"";
        if (!t_libraryError.empty()) m_message += ": " + t_libraryError;
        // The settings stay and are freed by the destructor; IsCreated now answers false.
        delete_fluid_synth(m_synth);
        m_synth = nullptr;
        return false;
    }
    return true;
}

void LPlatformMidiSynth::Send(uint32_t message) {
    if (!m_synth) return;
    // Example: 0x00643C90 gives status 0x90 (note-on, channel 0), key 60 and velocity 100; data
    // bytes are masked to 7 bits.
    const int status = message & 0xFF;
    const int channel = status & 15;
    const int d1 = (message >> 8) & 0x7F;
    const int d2 = (message >> 16) & 0x7F;
    switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(m_synth, channel, d1); break;
    case 0x90:
        // A note-on with velocity 0 is the usual MIDI spelling of a note-off.
        if (d2 == 0)
            fluid_synth_noteoff(m_synth, channel, d1);
        else
            fluid_synth_noteon(m_synth, channel, d1, d2);
        break;
    case 0xA0: fluid_synth_key_pressure(m_synth, channel, d1, d2); break;
    case 0xB0: fluid_synth_cc(m_synth, channel, d1, d2); break;
    case 0xC0: fluid_synth_program_change(m_synth, channel, d1); break;
    case 0xD0: fluid_synth_channel_pressure(m_synth, channel, d1); break;
    // The two 7-bit bytes form the 14-bit bend, low byte first: d1 0 and d2 0x40 give 8192, the
    // centre.
    case 0xE0: fluid_synth_pitch_bend(m_synth, channel, d1 | (d2 << 7)); break;
    // System messages (0xF0 and up) and a low byte under 0x80 are dropped here.
    default: break;
    }
}

void LPlatformMidiSynth::Reset() {
    if (m_synth) fluid_synth_system_reset(m_synth);
}

bool LPlatformMidiSynth::Render(float* left, float* right, int frames) {
    // Zero frames succeed even without a synth; negative frames or a missing synth fail.
    if (!m_synth || frames <= 0) return frames == 0;
    // Offset 0 and stride 1 write each channel as its own contiguous buffer of frames floats.
    return fluid_synth_write_float(m_synth, frames, left, 0, 1, right, 0, 1) == FLUID_OK;
}
