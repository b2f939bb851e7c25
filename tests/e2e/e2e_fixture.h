// Common ground of the end-to-end tests: a temporary data directory, a fixed
// current time, and a runner for the built tool.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/notes_db.h"
#include "tests/support/process.h"

// The current time of every end-to-end run unless a test sets another.
constexpr const char* E2E_NOW = "2026-12-01T12:00:00Z";

class ToolTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::map<std::string, std::string> env{
        {"NOTES_DATA", dir.path()}, {"NOTES_NOW", E2E_NOW}, {"TZ", "UTC0"}};

    // Runs the tool in the data directory; checks that nothing reached
    // standard error. The Windows build's "\r\n" line ends are turned back
    // into "\n", for the watcher and in the result alike.
    ProcessResult run(const std::vector<std::string>& args, ProcessOptions options = {}) {
        std::vector<std::string> argv = tool_command();
        argv.insert(argv.end(), args.begin(), args.end());
        for (const auto& [k, v] : env) {
            options.env.emplace(k, v);
        }
        if (options.cwd.empty()) {
            options.cwd = dir.path();
        }
        const bool windows = tool_is_windows();
        if (windows && options.watch) {
            options.watch = [watch = options.watch](int pid, const std::string& out) {
                watch(pid, from_text_mode(out));
            };
        }
        ProcessResult result = run_process(argv, options);
        if (windows && result.exit_code == 1 && result.out.empty() && result.err.empty()) {
            // The tool never exits with 1, and always prints something: this
            // is Wine failing to start it, which a machine loaded with other
            // tests has been seen to do now and then. Tried once more; a
            // fault of the tool's shows again.
            std::printf("note: Wine gave exit status 1 and no output; run again\n");
            result = run_process(argv, options);
        }
        if (windows) {
            result.out = from_text_mode(result.out);
        }
        EXPECT_EQ(result.err, "");
        return result;
    }

    std::string db(const std::string& name) const { return dir.file(name); }

    // What run() returns for a tool that prints `text` on Linux: the Windows
    // build writes it with "\r\n" line ends (a "\r\n" in it stays one), and
    // run() makes every "\r\n" a "\n".
    static std::string as_returned(const std::string& text) {
        return tool_is_windows() ? from_text_mode(text) : text;
    }
};

// A server database that a run reads with note information, for sending
// console signals at a known point: progress comes every 1000 IDs and each ID
// is slowed down, so the walk is well under way, and far from its end, when
// the first progress line comes.
constexpr int SLOW_WALK_IDS = 3000;

class SlowWalkTest : public ToolTest {
  protected:
    void SetUp() override { make_slow_database(); }

    // A fresh file (every third note a stub), made again for each run that
    // needs one.
    void make_slow_database() {
        std::filesystem::remove_all(dir.file("servers"));
        std::filesystem::create_directories(dir.file("servers/srv1"));
        std::vector<NoteRow> rows;
        for (int i = 1; i <= SLOW_WALK_IDS; ++i) {
            rows.push_back({i * 4, 1, utc_ms("2026-11-30T00:00:00Z"), i % 3 == 0 ? 1 : 0});
        }
        make_notes_db(dir.file("servers/srv1/big.ndb"), rows);
        env["NOTES_DELAY"] = "idtable_next=1000";
    }

    // Runs the tool on that database with the switches given, and sends the
    // signals once the first progress line has come through.
    ProcessResult run_signalled(const std::vector<std::string>& switches,
                                const std::vector<int>& signals, ProcessOptions options = {}) {
        bool sent = false;
        options.watch = [&](int pid, const std::string& out) {
            if (!sent && out.find(" records searched, ") != std::string::npos) {
                for (int s : signals) {
                    kill(pid, s);
                }
                sent = true;
            }
        };
        std::vector<std::string> args{"srv1", "big.ndb"};
        args.insert(args.end(), switches.begin(), switches.end());
        ProcessResult r = run(args, options);
        EXPECT_TRUE(sent) << "no progress line came";
        return r;
    }
};

// The count lines that end every successful run.
inline std::string count_lines(int stubs, int bytes_per_stub = 100) {
    return std::to_string(stubs) + " stubs found\nTotal space used @ " +
           std::to_string(bytes_per_stub) +
           " bytes per stub = " + std::to_string(static_cast<long long>(stubs) * bytes_per_stub) +
           " bytes\n";
}

// A small database: four stubs deleted today, 3, 10 and 548 days before
// E2E_NOW, two live notes, and a stub of no class (which no query of modified
// notes ever returns).
inline std::vector<NoteRow> sample_notes() {
    return {
        {4, 0x0001, utc_ms("2026-12-01T08:00:00Z"), 1},
        {8, 0x0001, utc_ms("2026-12-01T09:00:00Z"), 0},
        {12, 0x0008, utc_ms("2026-11-28T00:00:00Z"), 1},
        {16, 0x0004, utc_ms("2026-11-21T23:59:59Z"), 1},
        {20, 0x0001, utc_ms("2026-01-01T00:00:00Z"), 0},
        {24, 0x2000, utc_ms("2025-06-01T10:30:00Z"), 1},
        {28, 0x0000, utc_ms("2026-11-30T10:30:00Z"), 1},
    };
}
