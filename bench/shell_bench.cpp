#include <benchmark/benchmark.h>

#include <vector>

#include "shell/gtk/window_shape.hpp"
#include "shell/ipc.hpp"
#include "shell/page_assets.hpp"
#include "shell/window_shape.hpp"

namespace {

using brisel::shell::PageAssets;

// One page request for the largest file: lookup and a fresh decompression, as every page load
// does (nothing is cached).
void BM_FindLargestAsset(benchmark::State& state) {
  const auto assets = PageAssets::embedded();
  std::string largest;
  std::size_t size = 0;
  for (const auto& row : assets.list_assets()) {
    if (row.compressed.size() > size) {
      size = row.compressed.size();
      largest = row.path;
    }
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto found = assets.find_asset(largest);
    bytes += found->size();
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetLabel(largest);
}
BENCHMARK(BM_FindLargestAsset);

// A request that is in no row: four failed lookups, then the fallback page.
void BM_ServeUnknownPath(benchmark::State& state) {
  const auto assets = PageAssets::embedded();
  for (auto _ : state) {
    benchmark::DoNotOptimize(brisel::shell::serve_page_request(assets, "/no/such/page"));
  }
}
BENCHMARK(BM_ServeUnknownPath);

// Reading one page call off the transport.
void BM_ParseCallMessage(benchmark::State& state) {
  const std::string message = R"({"cmd":"copy_text","args":{"text":"Hello from the scratchpad"}})";
  for (auto _ : state) {
    benchmark::DoNotOptimize(brisel::shell::parse_call_message(message, {"main", true}));
  }
}
BENCHMARK(BM_ParseCallMessage);

// The largest shape a page may ask for: as many boxes as it may send, each as large as it may be
// and round, so that every row of its corners is a rectangle of its own. What the main loop does
// with it before the window takes it.
void BM_LargestWindowShape(benchmark::State& state) {
  using brisel::shell::ShapeBox;
  std::vector<ShapeBox> boxes;
  for (std::size_t i = 0; i < brisel::shell::max_shape_boxes; ++i) {
    const double side = 32768 - static_cast<double>(i);
    boxes.push_back({static_cast<double>(i), static_cast<double>(i), side, side, side / 2});
  }
  std::size_t rects = 0;
  for (auto _ : state) {
    const auto shape = brisel::shell::shape_rectangles(boxes);
    rects = shape.size();
    benchmark::DoNotOptimize(brisel::shell::gtk::shape_region(shape));
  }
  state.SetLabel(std::to_string(boxes.size()) + " boxes, " + std::to_string(rects) + " rectangles");
}
BENCHMARK(BM_LargestWindowShape)->Unit(benchmark::kMillisecond);

}  // namespace
