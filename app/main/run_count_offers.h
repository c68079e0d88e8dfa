// The info bar's offers of the maker's other programs on some runs of the
// program (by "Settings"/"Runs", read once the main window has started),
// and the launch of the offered program when its button is clicked.
//
// Runs 14, 28, 56, ... (7 times a power of two; runs 4, 7 and 8 offer
// nothing) offer the transcription player, runs 3, 6 and 9 the audio
// converter, runs 5, 15 and 20 the audio editor; the first rule that matches
// gives the offer, every other run shows none. The bar's second button is
// "No Thanks" (3014), which only closes it.
//
// A program is one of the catalogue's (other_programs_catalogue.h): it runs
// when its program is found on PATH, started with an argument vector under a
// progress dialog titled "Run <key>"; the audio editor, when a process of its
// name runs already, gets "-restore" (its second start hands that to the
// running one). One that is not installed is named with the maker's software
// page to get it from; nothing is downloaded. Main thread only.
#pragma once

#include <cstdint>

struct LRunCountOffer {
    const char* key;        // the program's key in the catalogue
    const char* text;       // the bar's message
    const char* button;     // the first button's title
    std::uint32_t command;  // what the first button sends
};

inline constexpr std::uint32_t kLOfferCommandAudioEditor = 3011;
inline constexpr std::uint32_t kLOfferCommandTranscriptionPlayer = 3012;
inline constexpr std::uint32_t kLOfferCommandAudioConverter = 3013;
inline constexpr std::uint32_t kLOfferCommandNoThanks = 3014;

// The offer of the run count, null for none.
const LRunCountOffer* LRunCountOfferFor(int runs);
// The offer whose button sends the command, null for none.
const LRunCountOffer* LRunCountOfferOfCommand(std::uint32_t command);
