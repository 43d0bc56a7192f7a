// zlib against libdeflate on the bytes a book file holds (the sheet text of 10,000 x 100
// numbers and words): deflate at level 6, inflate and CRC-32, each reporting bytes per
// second and, for deflate, the ratio it reached.
#include "tsv_grid.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// Built on the first call and kept until the program ends, so every benchmark works on the same
// bytes and later calls only return the reference.
const std::string &text() {
    static const std::string t = tsv_grid_text(10000, 100);
    return t;
}

// The value-initialised stream leaves zalloc and zfree null, which makes zlib use its own
// allocator.
std::vector<unsigned char> zlib_deflate(const std::string &in) {
    z_stream zs{};
    // Negative window bits ask for raw deflate with a 32 KB window and no zlib header or checksum.
    // libdeflate_deflate writes the same format, so the two ratios compare like with like and
    // either library can inflate this output.
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the parameters set above, so it is asked for after the init. A buffer
    // that large lets the single Z_FINISH call take all the input and end the stream without a
    // loop.
    std::vector<unsigned char> out(deflateBound(&zs, in.size()));
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::vector<unsigned char> libdeflate_deflate(const std::string &in) {
    libdeflate_compressor *c = libdeflate_alloc_compressor(6);
    // The compress call returns 0 when the output does not fit; a buffer of the bound's size rules
    // that out, and the outer resize then trims it to the bytes written.
    std::vector<unsigned char> out(libdeflate_deflate_compress_bound(c, in.size()));
    out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// Bytes are counted unpacked for deflate and inflate alike, so their speeds can be compared. The
// ratio is unpacked over packed size: 8 MB packed into 2 MB gives 4. packed must not be 0.
void report(benchmark::State &state, size_t packed) {
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text().size()));
    state.counters["ratio"] = static_cast<double>(text().size()) / static_cast<double>(packed);
}

void BM_DeflateZlib(benchmark::State &state) {
    size_t n = 0;
    for (auto _ : state) {
        n = zlib_deflate(text()).size();
    }
    report(state, n);
}

void BM_DeflateLibdeflate(benchmark::State &state) {
    size_t n = 0;
    for (auto _ : state) {
        n = libdeflate_deflate(text()).size();
    }
    report(state, n);
}

void BM_InflateZlib(benchmark::State &state) {
    const std::vector<unsigned char> packed = zlib_deflate(text());
    std::string out(text().size(), '\0');
    for (auto _ : state) {
        // Stream set-up and teardown are part of each timed pass here, while the libdeflate run
        // reuses one decompressor allocated before its loop.
        z_stream zs{};
        inflateInit2(&zs, -15);
        zs.next_in = const_cast<Bytef *>(packed.data());
        zs.avail_in = static_cast<uInt>(packed.size());
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        benchmark::DoNotOptimize(inflate(&zs, Z_FINISH));
        inflateEnd(&zs);
    }
    report(state, packed.size());
}

void BM_InflateLibdeflate(benchmark::State &state) {
    // Packed by zlib here too, so both inflaters read the identical stream.
    const std::vector<unsigned char> packed = zlib_deflate(text());
    std::string out(text().size(), '\0');
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        // With a null size pointer libdeflate reports success only if the data fills out exactly,
        // which is why out has the full text's length.
        benchmark::DoNotOptimize(libdeflate_deflate_decompress(d, packed.data(), packed.size(),
                                                               out.data(), out.size(), nullptr));
    }
    libdeflate_free_decompressor(d);
    report(state, packed.size());
}

void BM_Crc32Zlib(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef *>(text().data()),
                                       static_cast<uInt>(text().size())));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text().size()));
}

void BM_Crc32Libdeflate(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(libdeflate_crc32(0, text().data(), text().size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text().size()));
}

} // namespace

BENCHMARK(BM_DeflateZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateLibdeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateLibdeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Libdeflate)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
