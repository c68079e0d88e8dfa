// The play dialog's scrolling waveform: a painted control that shows two
// seconds of the recording around the play position, one peak per pixel
// column, with the position marked in the middle.
//
// The peaks come from a worker thread ("PlayWaveform") that reads a second
// reader of the same audio, so the player's own source is never shared
// between threads. The dialog hands the view (SetView, main thread) under a
// lock and wakes the worker through a signal; the worker reads what the
// view needs, keeps the columns of its last pass that are still in view
// (the columns sit on a fixed grid of frames, so a view that moved on by
// whole columns reuses them exactly), stores the pass under a second lock
// and has the control repainted on the main thread. Paint draws the last
// finished pass.
//
// Main thread only, except the worker's own Run.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/core/sound_source.h"
#include "foundation/main_thread_handoff.h"
#include "ui/controls/painting/paint_control.h"

class LPlayWaveformView : public LPaintControl, public LThreadQueuedNotify {
public:
    // One pass of peaks: column i covers framesPerColumn frames from
    // first + i x framesPerColumn; a peak is the largest absolute sample
    // of the column as 0..255 of full scale. centre is the marked frame.
    struct Pass {
        std::int64_t first = 0;
        std::int64_t framesPerColumn = 0;
        std::int64_t centre = 0;
        std::vector<std::uint8_t> peaks;
    };

    LPlayWaveformView();
    ~LPlayWaveformView() override;

    // Takes the second reader and starts the worker; false when the reader
    // is not usable or the thread could not start (the control stays empty).
    bool Start(const LSoundSource& source);
    // Stops the worker and waits for it; safe to call more than once.
    void Stop();

    // The view in frames: the marked frame, the first frame and the span.
    void SetView(std::int64_t centre, std::int64_t start, std::int64_t span);
    // The last finished pass (empty peaks before the first).
    Pass LastPass() const;
    // Passes finished so far.
    int PassCount() const;

    void Paint(LPaintContext& context) override;
    void OnSizeChanged() override;
    void OnNotify() override;

private:
    class Worker;
    struct Request {
        std::int64_t centre = 0;
        std::int64_t start = 0;
        std::int64_t span = 0;
        int columns = 0;
    };
    // Worker: the next request when one is new.
    bool TakeRequest(Request& out);
    void Publish(Pass pass);
    void Wake();

    std::unique_ptr<Worker> m_worker;
    mutable std::mutex m_requestLock;
    Request m_request;
    bool m_requestNew = false;
    mutable std::mutex m_passLock;
    Pass m_pass;
    int m_passes = 0;
};
