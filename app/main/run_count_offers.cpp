/*
 * Picks the info bar's offer for the current run count and launches the offered program when that
 * offer's button command comes back. The three offers are constant records, and kOffers lists them
 * so that a command can be mapped back to its record. ShowRunCountOffer reads the run count and
 * shows the bar; LaunchOfferedProgram later receives the first button's command and starts the
 * program under a progress task.
 */
#include "app/main/run_count_offers.h"

#include <string>

#include "app/dialogs/feedback_settings.h"
#include "app/dialogs/other_programs_catalogue.h"
#include "app/main/main_dialog.h"
#include "app/tasks/dictation_tasks.h"
#include "foundation/child_process.h"
#include "foundation/formatter.h"
#include "foundation/program_launcher.h"
#include "foundation/settings_store.h"
#include "ui/window/message_box.h"

namespace {

constexpr LRunCountOffer kTranscriptionPlayerOffer = {
    "Scribwell", "For typing up dictations at your own pace, with a foot pedal or hot keys",
    "Try Scribwell Transcription Player Now", kLOfferCommandTranscriptionPlayer};
constexpr LRunCountOffer kAudioConverterOffer = {"Tonewise",
                                                 "For converting recordings between WAV, MP3 and many more formats",
                                                 "Try Tonewise Audio Converter Now", kLOfferCommandAudioConverter};
constexpr LRunCountOffer kAudioEditorOffer = {"Sonavel", "For quick audio editing and file conversion in one",
                                              "Try Sonavel Audio Editor Now", kLOfferCommandAudioEditor};
// Every offer must be listed here, or its button's command finds no record and
// LaunchOfferedProgram does nothing.
constexpr const LRunCountOffer* kOffers[] = {&kTranscriptionPlayerOffer, &kAudioConverterOffer, &kAudioEditorOffer};

// 14, 28, 56, ...: the seventh run itself offers nothing.
bool IsSevenTimesAPowerOfTwo(int runs) {
    // Runs of 7 or fewer, negative ones included, fail at once, so 7 itself (factor 1) never
    // matches; 21 passes the modulus test, but its factor 3 has two bits set.
    if (runs <= 7 || runs % 7 != 0) return false;
    const unsigned factor = static_cast<unsigned>(runs / 7);
    // A power of two has a single bit set, so clearing its lowest set bit leaves zero: run 28
    // gives factor 4, and 4 & 3 is 0.
    return (factor & (factor - 1)) == 0;
}

}  // namespace

const LRunCountOffer* LRunCountOfferFor(int runs) {
    if (IsSevenTimesAPowerOfTwo(runs)) return &kTranscriptionPlayerOffer;
    if (runs == 3 || runs == 6 || runs == 9) return &kAudioConverterOffer;
    if (runs == 5 || runs == 15 || runs == 20) return &kAudioEditorOffer;
    return nullptr;
}

const LRunCountOffer* LRunCountOfferOfCommand(std::uint32_t command) {
    for (const LRunCountOffer* offer : kOffers)
        if (offer->command == command) return offer;
    return nullptr;
}

void MainDialog::ShowRunCountOffer() {
    const LRunCountOffer* offer = LRunCountOfferFor(kLRunCount.Read());
    if (!offer) return;
    InfoBar().Show(offer->text, offer->button, static_cast<int>(offer->command), "No Thanks",
                   static_cast<int>(kLOfferCommandNoThanks), static_cast<int>(kLOfferCommandNoThanks));
}

void MainDialog::LaunchOfferedProgram(std::uint32_t command) {
    const LRunCountOffer* offer = LRunCountOfferOfCommand(command);
    if (!offer) return;
    const char* program = LSuiteProgramBundleName(offer->key);
    std::string path;
    // A program without a Linux build, or one not found on PATH, gets only an OK message box, and
    // nothing is started.
    if (!LSuiteHasLinuxBuild(offer->key) || !LFindProgramOnPath(program, &path)) {
        LMessageBox box(RootView(), LSuiteCannotLaunchText().c_str(), kLSuiteProductTitle);
        box.SetButtons("OK", nullptr, nullptr);
        box.Run();
        return;
    }
    LLaunchRequest request;
    // The vector's first entry is the full path that the PATH search found.
    request.arguments = {path};
    // A second start of the running editor hands it the request to come
    // back to the front.
    if (command == kLOfferCommandAudioEditor && LIsProcessRunning(program)) request.arguments.emplace_back("-restore");
    char title[260];
    LFormatToBufferN(title, sizeof title, "Run %s", offer->key);
    // The task runs modally over the main window's root view, and its result is not read here.
    LLaunchApplicationTask task(title, request);
    task.Run(RootView());
}
