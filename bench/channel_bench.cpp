#include <benchmark/benchmark.h>

#include "runtime/channel.hpp"

namespace {

// Cost of one send and receive on the channel that carries audio chunks and controller messages.
void BM_ChannelSendReceive(benchmark::State& state) {
  auto [tx, rx] = brisel::runtime::make_channel<int>();
  for (auto _ : state) {
    tx.send(1);
    benchmark::DoNotOptimize(rx.try_receive());
  }
}
BENCHMARK(BM_ChannelSendReceive);

}  // namespace
