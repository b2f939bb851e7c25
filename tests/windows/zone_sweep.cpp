// zone_sweep.exe FIRST_DAY LAST_DAY FILE: the stand-in nNOTES.dll's answers
// for every quarter hour of the UTC days FIRST_DAY to LAST_DAY (day numbers
// since 1970-01-01), in the time zone Windows is set to, written to FILE as
// SweepRecords. The Linux test that runs it under Wine checks them against
// the host's own zone data (tests/standin/zone_sweep_test.cpp).
#include <cstdio>
#include <cstdlib>

#include "tests/support/zone_sweep.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::printf("usage: zone_sweep FIRST_DAY LAST_DAY FILE\n");
        return 2;
    }
    const std::int64_t first = std::strtoll(argv[1], nullptr, 10) * SWEEP_DAY_MS;
    const std::int64_t end = (std::strtoll(argv[2], nullptr, 10) + 1) * SWEEP_DAY_MS;
    if (nn_notes_init(argc, argv) != 0) {
        std::printf("zone_sweep: the runtime did not start\n");
        return 1;
    }
    std::FILE* out = std::fopen(argv[3], "wb");
    bool written = out != nullptr;
    for (std::int64_t t = first; written && t < end; t += SWEEP_STEP_MS) {
        const SweepRecord record = sweep_record(t);
        written = std::fwrite(&record, sizeof record, 1, out) == 1;
    }
    written = out != nullptr && std::fclose(out) == 0 && written;
    nn_notes_term();
    if (!written) {
        std::printf("zone_sweep: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
