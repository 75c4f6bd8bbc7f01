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

// The larger of the transparent windows, the overlay, in its logical pixels: a shape is cut to it.
constexpr brisel::shell::WindowArea overlay_area{520, 190};

// What the main loop does with a page's boxes before the overlay takes them: the rectangles cut
// to the window, made into the window's region.
void measure_window_shape(benchmark::State& state,
                          const std::vector<brisel::shell::ShapeBox>& boxes) {
  std::size_t rects = 0;
  for (auto _ : state) {
    const auto shape = brisel::shell::shape_rectangles(boxes, overlay_area);
    rects = shape.size();
    benchmark::DoNotOptimize(brisel::shell::gtk::shape_region(shape));
  }
  state.SetLabel(std::to_string(boxes.size()) + " boxes, " + std::to_string(rects) + " rectangles");
}

// The largest shape a page may give the overlay now that a shape is cut to its window: as many
// boxes as it may send, each with a rounded corner that crosses every row of the window at a
// column of its own, so that every row of every box is a rectangle of its own.
void BM_LargestWindowShape(benchmark::State& state) {
  using brisel::shell::ShapeBox;
  std::vector<ShapeBox> boxes;
  for (std::size_t i = 0; i < brisel::shell::max_shape_boxes; ++i) {
    const auto at = static_cast<double>(i);
    boxes.push_back({at, at, 2 * overlay_area.width, 32768, overlay_area.width});
  }
  measure_window_shape(state, boxes);
}
BENCHMARK(BM_LargestWindowShape)->Unit(benchmark::kMillisecond);

// A hostile shape: as many boxes as a page may send, staggered and far beyond the window, each
// with rounded corners. Were the rows beyond the window made, every corner's rows would cut the
// region into bands of many rectangles each.
void BM_StaggeredWindowShape(benchmark::State& state) {
  using brisel::shell::ShapeBox;
  std::vector<ShapeBox> boxes;
  for (std::size_t i = 0; i < brisel::shell::max_shape_boxes; ++i) {
    const auto at = static_cast<double>(i);
    boxes.push_back({at * 2048, at * 1000, 2000, 32768, 600});
  }
  measure_window_shape(state, boxes);
}
BENCHMARK(BM_StaggeredWindowShape)->Unit(benchmark::kMillisecond);

}  // namespace
