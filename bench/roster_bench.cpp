// The roster and the player lookups on a generated host of 999 players, run
// on the scripted platform (no caller connection; output reaches the local
// screen buffer only).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "addon/frame/messages.h"
#include "addon/frame/startup.h"
#include "addon/hostdata/host_config.h"
#include "addon/hostdata/items.h"
#include "addon/hostdata/name_search.h"
#include "addon/hostdata/namelist.h"
#include "addon/hostdata/player.h"
#include "addon/hostdata/roster.h"
#include "addon/hostdata/roster_screen.h"
#include "demo/host_writer.h"
#include "platform/script.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int players = 999;

std::string player_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "Inmate %03d", i);
    return name;
}

// Lays the host out once per process and sets the run state up as start-up
// would, with the first player as the caller.
void set_up_host() {
    static temp_dir root("quillane-bench");
    static std::string data;
    if (data.empty()) {
        host_options o;
        for (int i = 1; i <= players; ++i) {
            host_player p;
            p.name = player_name(i);
            p.experience = std::to_string((i * 7919) % 5000);
            p.sex = std::string(1, i % 3 == 0 ? 'F' : 'M');   // not a literal: a false -Wrestrict of GCC 12 at -O3
            o.players.push_back(p);
        }
        data = write_host(root.root(), o);
    }
    reset_program_state();
    script_reset();
    host_files.data_dir = data;
    open_message_texts();
    load_item_tables();
    load_caller_record(player_name(1));
    records.loaded = true;
}

void BM_RosterBuildAndSort(benchmark::State& state) {
    set_up_host();
    for (auto _ : state) {
        std::vector<roster_entry> entries = collect_roster();
        sort_roster(entries);
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_RosterBuildAndSort)->Unit(benchmark::kMillisecond);

// The whole listing: build, sort and 999 rows printed, with a key for each
// of its 51 waits (15 rows, 49 pages of 20, 4 rows and the end).
void BM_RosterListing(benchmark::State& state) {
    set_up_host();
    for (auto _ : state) {
        state.PauseTiming();
        script_reset();
        for (int i = 0; i < 51; ++i) script_key("x");
        state.ResumeTiming();
        show_roster();
    }
}
BENCHMARK(BM_RosterListing)->Unit(benchmark::kMillisecond);

// A part that every name holds: each of the 999 names is looked up in the
// player file and offered, and each offer is refused.
void BM_FindPlayerByPartWholeList(benchmark::State& state) {
    set_up_host();
    for (auto _ : state) {
        state.PauseTiming();
        script_reset();
        for (int i = 0; i < players; ++i) script_key("N");
        state.ResumeTiming();
        benchmark::DoNotOptimize(find_player_by_part("inmate"));
    }
}
BENCHMARK(BM_FindPlayerByPartWholeList)->Unit(benchmark::kMillisecond);

// The caller's record is the last one: a full scan to find it, another to
// write it back.
void BM_FindPlayerAndSave(benchmark::State& state) {
    set_up_host();
    load_caller_record(player_name(players));
    for (auto _ : state) {
        benchmark::DoNotOptimize(find_player(player_name(players)));
        save_player();
    }
}
BENCHMARK(BM_FindPlayerAndSave)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
