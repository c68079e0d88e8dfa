// Cost of the worker-thread life cycle: how long a stop request takes to end
// a thread's wait for ever, and a whole start-and-stop cycle.
#include <benchmark/benchmark.h>

#include <chrono>

#include "foundation/thread.h"

namespace {

class WaitingThread : public LThread {
public:
    ~WaitingThread() override { StopAndWait(); }

protected:
    void Run() override { SleepForever(); }
};

// From RequestStop until the thread reports that Run has returned.
void BM_StopLatency(benchmark::State& state) {
    WaitingThread thread;
    for (auto _ : state) {
        state.PauseTiming();
        thread.Start(kLThreadPriorityWorker);
        state.ResumeTiming();
        thread.RequestStop();
        thread.FinishedSignal().Wait(-1);
    }
}
BENCHMARK(BM_StopLatency)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Start (which waits until the thread runs), stop, join.
void BM_StartStopCycle(benchmark::State& state) {
    WaitingThread thread;
    for (auto _ : state) {
        thread.Start(kLThreadPriorityWorker);
        thread.StopAndWait();
    }
}
BENCHMARK(BM_StartStopCycle)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
