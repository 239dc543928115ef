// qk_write_png_rgb against libpng (compression level 0, no filter) on the same 1920x1080
// RGB buffer, both writing a file; prints MB/s of each and the ratio.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "framework/png.h"
#include "ratio_reporter.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

const std::vector<unsigned char>& image() {
    static const std::vector<unsigned char> rgb = [] {
        std::mt19937 gen(42);
        std::vector<unsigned char> v(size_t(kWidth) * kHeight * 3);
        for (auto& c : v)
            c = static_cast<unsigned char>(gen());
        return v;
    }();
    return rgb;
}

std::string out_path(const char* name) {
    return "/tmp/hs-bench-png-" + std::to_string(getpid()) + "-" + name + ".png";
}

bool libpng_write(const std::string& path, const std::vector<unsigned char>& rgb) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 0);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows(kHeight);
    for (int y = 0; y < kHeight; ++y)
        rows[y] = const_cast<png_bytep>(rgb.data() + size_t(y) * kWidth * 3);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

void BM_qk_write_png_rgb(benchmark::State& state) {
    const std::string path = out_path("qk");
    for (auto _ : state) {
        std::string err;
        if (!qk_write_png_rgb(path, kWidth, kHeight, image(), err))
            state.SkipWithError(err.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * image().size());
    std::remove(path.c_str());
}

void BM_libpng_level0(benchmark::State& state) {
    const std::string path = out_path("libpng");
    for (auto _ : state)
        if (!libpng_write(path, image())) state.SkipWithError("libpng failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * image().size());
    std::remove(path.c_str());
}

BENCHMARK(BM_qk_write_png_rgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libpng_level0)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double qk = reporter.seconds["BM_qk_write_png_rgb"];
    const double lib = reporter.seconds["BM_libpng_level0"];
    if (qk > 0 && lib > 0) {
        const double mb = image().size() / 1e6;
        std::printf("\n1920x1080 RGB: qk_write_png_rgb %.0f MB/s, libpng level 0 %.0f MB/s, "
                    "ratio %.2fx (target >= 2x)\n",
                    mb / qk, mb / lib, lib / qk);
    }
    benchmark::Shutdown();
    return 0;
}
