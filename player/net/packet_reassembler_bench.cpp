// Packets per second through the reassembler, for 1 KB and 64 KB payloads and several read
// sizes. Reports payload bytes per second, the bytes moved down per packet (the cost of
// partial packets) and the heap allocations per packet, which must stay 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "player/net/packet_reassembler.h"
#include "testing/media_server.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// Counts every heap allocation; the replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

struct Sink {
  uint64_t packets = 0;
  uint64_t checksum = 0;
};

void Count(const uint8_t* packet, int length, void* user) {
  auto* sink = static_cast<Sink*>(user);
  ++sink->packets;
  sink->checksum += packet[length - 1];
}

// state.range(0): payload bytes; state.range(1): bytes per read (as a socket would return).
void BM_Reassemble(benchmark::State& state) {
  const size_t payload = static_cast<size_t>(state.range(0));
  const size_t read_size = static_cast<size_t>(state.range(1));
  // A run of packets a few megabytes long, replayed read by read.
  std::string run;
  const size_t count = std::max<size_t>(16, (4u << 20) / (payload + 32));
  for (size_t i = 0; i < count; ++i)
    run += fakes::MediaPacket(1, std::string(payload, static_cast<char>('a' + i % 26)),
                              static_cast<uint32_t>(i));
  auto reassembler = std::make_unique<PacketReassembler>();
  Sink sink;
  const uint64_t moved_before = reassembler->bytes_moved();
  const uint64_t allocations_before = g_allocations.load();
  for (auto _ : state) {
    const auto* data = reinterpret_cast<const uint8_t*>(run.data());
    size_t left = run.size();
    while (left > 0) {
      size_t n = std::min(left, read_size);
      n = std::min(n, reassembler->WritableBytes());
      std::memcpy(reassembler->WritePointer(), data, n);  // what recv() does
      if (!reassembler->Commit(n, Count, &sink)) state.SkipWithError("rejected a good run");
      data += n;
      left -= n;
    }
  }
  const uint64_t allocations = g_allocations.load() - allocations_before;
  const double packets = static_cast<double>(sink.packets);
  benchmark::DoNotOptimize(sink.checksum);
  state.SetItemsProcessed(static_cast<int64_t>(sink.packets));
  state.SetBytesProcessed(static_cast<int64_t>(sink.packets * payload));
  state.counters["moved_per_packet"] =
      static_cast<double>(reassembler->bytes_moved() - moved_before) / packets;
  state.counters["allocs_per_packet"] = static_cast<double>(allocations) / packets;
}

BENCHMARK(BM_Reassemble)
    ->ArgNames({"payload", "read"})
    ->Args({1024, 8192})
    ->Args({1024, 65536})
    ->Args({65536, 8192})
    ->Args({65536, 65536})
    ->Args({65536, 131072});

}  // namespace
