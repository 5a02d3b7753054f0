// Enumerating a configuration database of 10^5 items in chunks, the way the
// serializer lists a collection (65535-byte chunks) and the bulk operations
// collect keys (4096-byte chunks).
#include "host/hostSetup.h"
#include "host/jixlib.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kItems = 100000;

void populate()
{
    // The 100000 items are added once per process, so every argument and repetition enumerates the
    // same database; a failed open ends the run.
    static const bool ready = [] {
        if (!jixhostOpenDatabase(nullptr)) {
            std::fprintf(stderr, "cannot open the database\n");
            std::exit(1);
        }
        char key[32];
        for (int i = 0; i < kItems; ++i) {
            // Six digits cover 000000 to 099999, which gives keys of 23 characters that fit key
            // with room to spare.
            std::snprintf(key, sizeof key, "user-%06d@example.net", i);
            jixlib_kymAdd("Users", key, nullptr, nullptr);
        }
        return true;
    }();
    (void)ready;
}

void enumerateItems(benchmark::State& state)
{
    populate();
    const auto capacity = static_cast<uint16_t>(state.range(0));
    // For 65535 the uint16_t is promoted before 1u is added, so the buffer gets 65536 bytes rather
    // than wrapping to zero.
    std::vector<char> buffer(capacity + 1u);
    int64_t chunks = 0;
    for (auto _ : state) {
        std::string cursor;
        uint16_t more = 1;
        int keys = 0;
        bool first = true;
        while (more) {
            uint16_t length = capacity;
            // A null cursor starts at the first key, and later calls pass the last key of the
            // previous chunk. length is reset on every chunk because the call takes it by pointer.
            if (jixlib_kymEnumerate("Users", nullptr, nullptr, first ? nullptr : cursor.c_str(), buffer.data(),
                                    &length, &more) != JIXLIB_KYM_OK) {
                state.SkipWithError("enumeration failed");
                return;
            }
            first = false;
            ++chunks;
            const char* last = nullptr;
            // Keys are read as nul-terminated strings until an empty one, and last keeps the final
            // key as the next cursor.
            for (const char* at = buffer.data(); *at; at += std::char_traits<char>::length(at) + 1) {
                last = at;
                ++keys;
            }
            if (last)
                cursor = last;
        }
        if (keys != kItems) {
            state.SkipWithError("wrong number of keys");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.counters["chunks"] = benchmark::Counter(static_cast<double>(chunks) / state.iterations());
}

BENCHMARK(enumerateItems)->Arg(65535)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
