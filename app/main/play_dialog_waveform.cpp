/*
 * Computes and paints per-pixel peak levels of the audio around the play position. The main thread
 * posts a view request under one lock and sets the worker's wake signal. The worker reads a second
 * source for the columns it cannot carry over from its previous pass, stores the result under a
 * second lock and posts a notify, whose OnNotify repaints on the main thread. Paint always draws a
 * copy of the latest stored pass, so a slow read never blocks the interface. Start must precede
 * any useful SetView, and Stop runs before destruction.
 */
#include "app/main/play_dialog_waveform.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cstdlib>

#include "foundation/signal_object.h"
#include "foundation/thread.h"

namespace {

// Frames read in one go.
constexpr std::int64_t kWaveReadFrames = 4096;

// Rounding up means any largest of 1 or more gives at least 1. The clamp caps samples beyond full
// scale at 255.
std::uint8_t PeakByte(std::int64_t largest) {
    // Rounded up, so that any sound at all shows.
    const std::int64_t byte = (largest * 255 + kSampleFullScale - 1) / kSampleFullScale;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(byte, 0, 255));
}

}  // namespace

class LPlayWaveformView::Worker : public LThread {
public:
    Worker(LPlayWaveformView& owner, const LSoundSource& source)
        : LThread("PlayWaveform"),
          m_owner(owner),
          m_source(source) {}
    ~Worker() override { StopAndWait(); }

    LSignalObject& WakeSignal() { return m_wake; }

protected:
    // The signal is reset before the request is taken, so a Set arriving after TakeRequest starts
    // another round instead of being lost. A wake with no new request is skipped. last keeps the
    // previous pass for reuse.
    void Run() override {
        Pass last;
        Request request;
        for (;;) {
            if (WaitSignalForever(m_wake) == 1) return;
            m_wake.Reset();
            if (!m_owner.TakeRequest(request)) continue;
            Pass pass = Compute(request, last);
            last = pass;
            m_owner.Publish(std::move(pass));
        }
    }

private:
    Pass Compute(const Request& request, const Pass& last) {
        Pass pass;
        const int columns = std::max(request.columns, 0);
        if (columns == 0 || request.span <= 0) return pass;
        // Whole frames per column on a grid from frame 0, so that a view
        // moved on by whole columns finds its columns where they were.
        pass.framesPerColumn = std::max<std::int64_t>((request.span + columns - 1) / columns, 1);
        pass.first = request.start / pass.framesPerColumn * pass.framesPerColumn;
        pass.centre = request.centre;
        pass.peaks.assign(static_cast<std::size_t>(columns), 0);
        std::vector<bool> known(static_cast<std::size_t>(columns), false);
        // Both firsts lie on the same grid, so the shift is exact. With last.first 884 and first
        // 1105, shift is 1, and column i copies old column i+1.
        if (last.framesPerColumn == pass.framesPerColumn && !last.peaks.empty()) {
            const std::int64_t shift = (pass.first - last.first) / pass.framesPerColumn;
            for (int i = 0; i < columns; ++i) {
                const std::int64_t j = i + shift;
                if (j < 0 || j >= static_cast<std::int64_t>(last.peaks.size())) continue;
                pass.peaks[static_cast<std::size_t>(i)] = last.peaks[static_cast<std::size_t>(j)];
                known[static_cast<std::size_t>(i)] = true;
            }
        }
        // At least one channel keeps the block size non-zero. Columns past the audio's length are
        // never read and stay 0.
        const int channels = std::max<int>(m_source->Channels(), 1);
        const std::int64_t length = m_source->GetLength();
        std::vector<std::int32_t> block;
        // Cancellation is checked only between runs, so Stop may wait for one run to finish.
        for (int i = 0; i < columns && !IsCancelled(); ++i) {
            if (known[static_cast<std::size_t>(i)]) continue;
            // A run of columns to read: up to the next known one.
            int end = i;
            while (end < columns && !known[static_cast<std::size_t>(end)])
                ++end;
            std::int64_t frame = pass.first + i * pass.framesPerColumn;
            const std::int64_t stop = std::min(pass.first + end * pass.framesPerColumn, length);
            if (frame < stop) m_source->Seek(frame);
            std::int64_t largest = 0;
            int column = i;
            // Each read is cut at 4096 frames, at the run's stop and at the column's end, so a
            // block never spans two columns. A column cut short by the audio's end stores its
            // partial peak.
            while (frame < stop) {
                const std::int64_t columnEnd = pass.first + (column + 1) * pass.framesPerColumn;
                const std::int64_t count = std::min({kWaveReadFrames, stop - frame, columnEnd - frame});
                block.resize(static_cast<std::size_t>(count * channels));
                m_source->Read(block.data(), count);
                for (std::int32_t sample : block)
                    largest = std::max<std::int64_t>(largest, std::llabs(sample));
                frame += count;
                if (frame == columnEnd || frame == stop) {
                    pass.peaks[static_cast<std::size_t>(column)] = PeakByte(largest);
                    largest = 0;
                    ++column;
                }
            }
            // The loop's ++i then lands on the known column that ended the run, or past the last
            // column.
            i = end - 1;
        }
        return pass;
    }

    LPlayWaveformView& m_owner;
    LSoundSource m_source;
    LSignalObject m_wake;
};

LPlayWaveformView::LPlayWaveformView() = default;

// The worker is joined before the notify is destroyed, so no Publish can Post into it afterwards.
LPlayWaveformView::~LPlayWaveformView() {
    Stop();
    LThreadQueuedNotify::Destroy();
}

// Stopping first leaves at most one worker. The immediate Wake computes a view already requested
// before Start.
bool LPlayWaveformView::Start(const LSoundSource& source) {
    Stop();
    if (source->Status() != kSourceOk || source->GetLength() <= 0) return false;
    m_worker = std::make_unique<Worker>(*this, source);
    if (m_worker->Start(kLThreadPriorityBackground) != 0) {
        m_worker.reset();
        return false;
    }
    Wake();
    return true;
}

void LPlayWaveformView::Stop() {
    if (!m_worker) return;
    m_worker->StopAndWait();
    m_worker.reset();
}

// Columns are taken from the pixel width, one peak per pixel. An unchanged view and width wakes
// nothing. Waking happens outside the lock.
void LPlayWaveformView::SetView(std::int64_t centre, std::int64_t start, std::int64_t span) {
    {
        std::lock_guard<std::mutex> hold(m_requestLock);
        if (m_request.centre == centre && m_request.start == start && m_request.span == span &&
            m_request.columns == PixelWidth())
            return;
        m_request = Request{centre, start, span, PixelWidth()};
        m_requestNew = true;
    }
    Wake();
}

// A width change alone makes a new request with the old view.
void LPlayWaveformView::OnSizeChanged() {
    {
        std::lock_guard<std::mutex> hold(m_requestLock);
        if (m_request.columns == PixelWidth()) return;
        m_request.columns = PixelWidth();
        m_requestNew = true;
    }
    Wake();
}

void LPlayWaveformView::Wake() {
    if (m_worker) m_worker->WakeSignal().Set();
}

// Clearing the flag merges several SetView calls made before the worker runs into the latest one.
bool LPlayWaveformView::TakeRequest(Request& out) {
    std::lock_guard<std::mutex> hold(m_requestLock);
    if (!m_requestNew) return false;
    out = m_request;
    m_requestNew = false;
    return true;
}

// The pass is stored before Post, so the repaint it triggers sees it.
void LPlayWaveformView::Publish(Pass pass) {
    {
        std::lock_guard<std::mutex> hold(m_passLock);
        m_pass = std::move(pass);
        ++m_passes;
    }
    Post();
}

LPlayWaveformView::Pass LPlayWaveformView::LastPass() const {
    std::lock_guard<std::mutex> hold(m_passLock);
    return m_pass;
}

int LPlayWaveformView::PassCount() const {
    std::lock_guard<std::mutex> hold(m_passLock);
    return m_passes;
}

void LPlayWaveformView::OnNotify() {
    Redraw();
}

void LPlayWaveformView::Paint(LPaintContext& context) {
    QPainter* painter = context.Painter();
    if (!painter) return;
    const int width = PixelWidth(), height = PixelHeight();
    painter->fillRect(0, 0, width, height, QColor(18, 22, 30));
    const int middle = height / 2;
    // Guide lines at half and full scale, the centre line solid.
    QPen guide(QColor(70, 82, 100));
    guide.setStyle(Qt::DashLine);
    painter->setPen(guide);
    for (int y : {height / 4, height - height / 4})
        painter->drawLine(0, y, width, y);
    painter->setPen(QColor(55, 64, 78));
    painter->drawLine(0, middle, width, middle);

    // A copy taken under the lock, so the worker may publish while this paints.
    const Pass pass = LastPass();
    if (pass.peaks.empty()) return;
    const int half = std::max(middle - 1, 1);
    painter->setPen(QColor(96, 206, 112));
    for (int x = 0; x < static_cast<int>(pass.peaks.size()) && x < width; ++x) {
        // With height 100, half is 49: peak 255 reaches 49 pixels, and peak 128 reaches 24.
        const int reach = pass.peaks[static_cast<std::size_t>(x)] * half / 255;
        if (reach > 0) painter->drawLine(x, middle - reach, x, middle + reach);
    }
    if (pass.framesPerColumn > 0) {
        // The marked frame's column, e.g. centre 2000, first 884, 221 frames per column gives x =
        // 5.
        const std::int64_t marker = (pass.centre - pass.first) / pass.framesPerColumn;
        if (marker >= 0 && marker < width) {
            painter->setPen(QColor(240, 120, 0));
            painter->drawLine(static_cast<int>(marker), 0, static_cast<int>(marker), height);
        }
    }
}
