// family_check [--seeks N] [--seed N] [--jobs N] [--all] FILE...: each stream of a random family (made by
// tools/fixtures/families.py, with its FILE.keys beside it) connected and sought as the engine
// does and checked against ffprobe, as family_checks.h describes, JOBS files at a time: one line
// per file as it is done (with --all, every fault found under it), then a summary. Exits 1 when any file fails a check.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "mpegsplit/demux/tests/family_checks.h"

int main(int argc, char** argv)
{
    int seeks = 100;
    uint32_t seed = 1;
    unsigned jobs = 1;
    bool all = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--seeks") && i + 1 < argc)
            seeks = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
        else if (!strcmp(argv[i], "--jobs") && i + 1 < argc)
            jobs = std::max(1, atoi(argv[++i]));
        else if (!strcmp(argv[i], "--all"))
            all = true;
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        fprintf(stderr, "usage: family_check [--seeks N] [--seed N] [--jobs N] [--all] FILE...\n");
        return 2;
    }
    std::vector<FamilyReport> reports(files.size());
    std::atomic<size_t> next{0};
    std::mutex output;
    const auto work = [&] {
        for (size_t i; (i = next++) < files.size();) {
            reports[i] = CheckFamilyStream(files[i], seeks, FamilySeekSeed(files[i], seed));
            std::lock_guard<std::mutex> lock(output);
            printf("%s\n", reports[i].Line().c_str());
            for (size_t f = 0; all && f < reports[i].faults.size(); f++)
                printf("  %s\n", reports[i].faults[f].c_str());
            fflush(stdout);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned j = 1; j < std::min<size_t>(jobs, files.size()); j++)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();

    int failed = 0, unchecked = 0, seeksDone = 0, durations = 0, unreliable = 0, unreliableExpected = 0, connects = 0,
        unplaced = 0, wrong = 0, fallbacks = 0, overreads = 0, largeGroupOverreads = 0, pastJump = 0;
    for (const FamilyReport& r : reports) {
        failed += r.Passed() ? 0 : 1;
        unchecked += r.checked ? 0 : 1;
        seeksDone += r.seeks;
        durations += r.durationWrong ? 1 : 0;
        unreliable += r.unreliable ? 1 : 0;
        unreliableExpected += r.unreliableExpected ? 1 : 0;
        connects += r.checked && r.connectBytes > uint64_t(r.length) ? 1 : 0;
        unplaced += r.unplaced;
        wrong += r.wrong;
        fallbacks += r.fallbacks;
        overreads += r.overreads;
        largeGroupOverreads += r.largeGroupOverreads;
        pastJump += r.pastJump;
    }
    printf("summary: %zu files, %d failed (%d not checked); durations off %d, marked unreliable %d (%d expected), "
           "connects past the file %d; %d seeks: %d unplaced, %d wrong, %d fell back, %d read more than the file (%d "
           "more in groups larger than a seek keeps, %d past a time-code jump)\n",
           files.size(), failed, unchecked, durations, unreliable, unreliableExpected, connects, seeksDone, unplaced,
           wrong, fallbacks, overreads, largeGroupOverreads, pastJump);
    return failed ? 1 : 0;
}
