// What the trace hook costs a device call (Google Benchmark):
//   - with no handler set: the hook's gate, one relaxed atomic load, beside
//     a bare relaxed load and the check that refuses calls from inside a
//     handler;
//   - a whole device call that fails at its handle (no I/O, so the hook is a
//     visible share of it) with the hook off, and with a handler that takes
//     the record and does nothing, and with the bus monitor's own handler
//     (copies the record into its queue, emptied now and then).
//
//   trace_hook_bench
#include <benchmark/benchmark.h>

#include <atomic>

#include "tarkel_dll.h"
#include "tarkel_trace.h"
#include "trace_hook.h"
#include "trace_queue.h"

namespace {

std::atomic<const void*> g_somePointer{nullptr};

void BM_RelaxedAtomicLoad(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(g_somePointer.load(std::memory_order_relaxed));
}
BENCHMARK(BM_RelaxedAtomicLoad);

void BM_HookGateNoHandler(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tarkel::devlib::trace_hook::Active());
}
BENCHMARK(BM_HookGateNoHandler);

void BM_ReentrancyCheck(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tarkel::devlib::trace_hook::InsideHandler());
}
BENCHMARK(BM_ReentrancyCheck);

void TARKEL_CALL Ignore(const TarkelTraceRecord* record, void*) { benchmark::DoNotOptimize(record->result); }

void RefusedCalls(benchmark::State& state) {
    StatusBlock block{};
    for (auto _ : state) benchmark::DoNotOptimize(Tarkel_QueryState(nullptr, 3, &block, nullptr));
}

void BM_CallRefusedAtHandleHookOff(benchmark::State& state) {
    Tarkel_SetTraceHandler(nullptr, nullptr);
    RefusedCalls(state);
}
BENCHMARK(BM_CallRefusedAtHandleHookOff);

void BM_CallRefusedAtHandleHookOn(benchmark::State& state) {
    Tarkel_SetTraceHandler(&Ignore, nullptr);
    RefusedCalls(state);
    Tarkel_SetTraceHandler(nullptr, nullptr);
}
BENCHMARK(BM_CallRefusedAtHandleHookOn);

void BM_CallRefusedAtHandleMonitorQueue(benchmark::State& state) {
    tarkel::monitor::TraceQueue queue(4096);
    Tarkel_SetTraceHandler(&tarkel::monitor::TraceQueue::Handler, &queue);
    StatusBlock block{};
    std::size_t calls = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Tarkel_QueryState(nullptr, 3, &block, nullptr));
        if (++calls % 1024 == 0) queue.Take();  // as the window's refresh does
    }
    Tarkel_SetTraceHandler(nullptr, nullptr);
}
BENCHMARK(BM_CallRefusedAtHandleMonitorQueue);

}  // namespace

BENCHMARK_MAIN();
