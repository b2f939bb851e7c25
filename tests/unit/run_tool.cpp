/*
 * Runs startup_main in-process with the program name put before the given arguments, and returns
 * its status plus either the captured output or an empty text when output went to the descriptor.
 */
#include "tests/unit/run_tool.h"

#include "app/startup.h"
#include "tests/support/capture_output.h"

ToolRun run_startup(const std::vector<std::string>& args, int descriptor) {
    std::vector<std::string> storage;
    storage.push_back("tarnwick");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) {
        // argv points into storage, so storage must outlive the call.
        argv.push_back(s.data());
    }
    // The null ends argv but is not counted in argc.
    argv.push_back(nullptr);
    if (descriptor >= 0) {
        out_set_descriptor(descriptor);
        int status = startup_main(static_cast<int>(storage.size()), argv.data());
        out_set_descriptor(-1);
        return {status, ""};
    }
    CapturedOutput out;
    int status = startup_main(static_cast<int>(storage.size()), argv.data());
    return {status, out.text()};
}
