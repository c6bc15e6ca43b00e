// Cost of building the preview record for a 1 MiB JPEG: read the file, Base64 it, build the
// record and its JSON text.
#include "app/backend/server/messages.h"
#include "app/backend/services/allocator_tuning.h"
#include "app/backend/services/wps_service/slide_file.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

std::filesystem::path make_file(std::size_t size) {
    const auto path = std::filesystem::temp_directory_path() / "tavlo_bench_preview.jpg";
    std::string bytes(size, '\0');
    std::mt19937 random(7);
    for (auto& byte : bytes) {
        byte = static_cast<char>(random());
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    return path;
}

void BM_PreviewRecordFor1MiBJpeg(benchmark::State& state) {
    const auto path = make_file(1 << 20);
    for (auto _ : state) {
        auto url = tavlo::jpeg_data_url(tavlo::read_whole_file(path));
        auto message = tavlo::update_message::preview(3, 12, std::move(url), true, "WPS", "Demo");
        auto text = tavlo::to_json_text(message);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
    std::filesystem::remove(path);
}
BENCHMARK(BM_PreviewRecordFor1MiBJpeg)->Unit(benchmark::kMillisecond);

}  // namespace

// The program tunes its allocator first thing; measure under the same conditions.
int main(int argc, char** argv) {
    tavlo::keep_large_buffers_for_reuse();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
