// Process entry: binds the platform's Notes library and runs the tool.
#include "app/exit_status.h"
#include "app/startup.h"
#include "notes/notes_platform.h"
#include "output/console_output.h"
#include "platform/output_device.h"

#if defined(_WIN32)
#include "app/windows_command_line.h"
#endif

int main(int argc, char** argv) {
    ignore_write_signals();
    out_init();
#if defined(_WIN32)
    // The names as typed, from the Unicode command line: the C runtime's own
    // argv may name another database.
    use_windows_command_line(&argc, &argv);
#endif
    if (!notes_bind_platform()) {
        out_printf("The Notes library could not be loaded.\n");
        out_flush();
        return EXIT_RUNTIME_UNAVAILABLE;
    }
    return startup_main(argc, argv);
}
