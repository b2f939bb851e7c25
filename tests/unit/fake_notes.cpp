/*
 * Provides a scripted version of every Notes library entry point, gathered into one NotesLibrary
 * table that notes_use_library puts behind the library boundary. A single FakeScript both drives
 * the answers and records the calls. Each status-returning operation first runs its on_call hook,
 * then counts itself in made. A fail_nth or fail entry then replaces the operation's work, so its
 * outputs stay untouched. A test calls fake_notes_install first, then reads or edits the returned
 * script around the run.
 */
#include "tests/unit/fake_notes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "notes/notes_api.h"
#include "survey/interrupt.h"

namespace {

// The one script shared by all entry points; fake_notes_install replaces it whole, so references
// to it stay valid across installs.
FakeScript g_script;

void run_hook(const char* op) {
    // Hooks run before any counting or failure check, so a hook sees the state as it was before
    // this call.
    auto hook = g_script.on_call.find(op);
    if (hook != g_script.on_call.end() && hook->second) {
        hook->second();
    }
}

// What the fake answers when a reserved argument is not 0, as the stand-in
// does: the tool always passes 0.
constexpr NotesStatus FAKE_RESERVED_NOT_ZERO = 0x0125;

// Counts a call of a status-returning operation and returns the status
// scripted for it (0: none). Per-ID operations are not listed in calls.
NotesStatus scripted(const char* op, bool listed = true) {
    run_hook(op);
    if (listed) {
        g_script.calls.push_back(op);
    }
    // The nth call is counted from 1 for each name, even when it is not listed. A fail_nth entry
    // for that n wins over the standing fail entry.
    const int n = ++g_script.made[op];
    auto nth = g_script.fail_nth.find(op);
    if (nth != g_script.fail_nth.end()) {
        auto at = nth->second.find(n);
        if (at != nth->second.end()) {
            return at->second;
        }
    }
    auto it = g_script.fail.find(op);
    return it == g_script.fail.end() ? 0 : it->second;
}

void copy_out(const std::string& text, char* buffer, int max) {
    // Copies at most max bytes and then writes a terminator at buffer[max], so the caller's buffer
    // must hold max + 1 bytes.
    std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(max));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Fixed handles: every successful open and table allocation hands back the same value, and the
// fake never reads them back.
constexpr IdTableHandle TABLE{77};
constexpr DbHandle DB{5};

NotesStatus f_init(int, char**) {
    ++g_script.init_calls;
    return scripted("notes_init");
}
NotesStatus f_setup_args(int argc, char** argv, int* argc_out, char*** argv_out) {
    // An injected status returns before argc_out and argv_out are written, so the caller's outputs
    // keep whatever they held.
    if (NotesStatus injected = scripted("notes_setup_args")) {
        return injected;
    }
    *argc_out = g_script.replace_argc >= 0 ? g_script.replace_argc : argc;
    *argv_out = g_script.replace_argv != nullptr ? g_script.replace_argv : argv;
    return 0;
}
NotesStatus f_program_begin(ProgramEntry, int, char**, NotesReserved reserved1,
                            NotesReserved reserved2) {
    ++g_script.program_begins;
    // The reserved check comes before scripted, so a nonzero reserved argument leaves made and
    // calls unchanged for this operation.
    if (reserved1 != 0 || reserved2 != 0) {
        return FAKE_RESERVED_NOT_ZERO;
    }
    return scripted("notes_program_begin");
}
// Returns nothing and cannot be failed; it only runs its hook and records itself.
void f_program_end(int, char**) {
    run_hook("notes_program_end");
    ++g_script.program_ends;
    g_script.calls.push_back("notes_program_end");
}
void f_term() {
    run_hook("notes_term");
    ++g_script.term_calls;
    g_script.calls.push_back("notes_term");
}
int f_init_error_text(NotesStatus status, char* buffer, int max) {
    if (g_script.init_error_text_silent) {
        return 0;
    }
    // The mask keeps the low 14 bits, so 0x8119 and 0x0119 both give the text "init: fake status
    // 281".
    copy_out("init: " + fake_status_text(status & 0x3FFF), buffer, max);
    return 42;
}
void f_program_error_text(NotesStatus status, char* buffer, int max) {
    copy_out("program: " + fake_status_text(status & 0x3FFF), buffer, max);
}
std::uint16_t f_status_text(NotesReserved reserved, NotesStatus code, char* buffer,
                            std::uint16_t max) {
    // Every code is recorded, including 0 and codes later replaced because reserved is nonzero.
    g_script.status_text_codes.push_back(code);
    if (reserved != 0) {
        code = FAKE_RESERVED_NOT_ZERO;
    }
    if (code == 0) {
        return 0; // no text
    }
    // The buffer is written but length 0 is returned, so a caller must go by the length and not by
    // the buffer.
    if (g_script.codes_without_text.count(code) != 0) {
        copy_out("stale text", buffer, max);
        return 0;
    }
    std::string text = fake_status_text(code);
    copy_out(text, buffer, max);
    // The returned length is capped at max, matching the bytes copy_out copied.
    return static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), max));
}
NotesStatus f_build_db_path(NotesReserved reserved, const char* server, const char* db,
                            char* path) {
    // Here, unlike notes_program_begin, an injected status takes precedence over the reserved
    // check.
    if (NotesStatus injected = scripted("build_db_path")) {
        return injected;
    }
    if (reserved != 0) {
        return FAKE_RESERVED_NOT_ZERO;
    }
    if (g_script.path_fills_buffer) {
        std::memset(path, 'p', 256);
        return 0;
    }
    std::snprintf(path, 256, "%s!!%s", server, db);
    return 0;
}
NotesStatus f_db_open(const char* path, DbHandle* db) {
    ++g_script.open_calls;
    // The tool's path buffer is 256 bytes: nothing beyond it is read.
    g_script.path_terminated = std::memchr(path, '\0', 256) != nullptr;
    // The path is recorded before scripted runs, so even a failed open leaves its path in the
    // script.
    g_script.path.assign(path, strnlen(path, 256));
    NotesStatus s = scripted("db_open");
    if (s == 0) {
        *db = DB;
    }
    return s;
}
NotesStatus f_db_close(DbHandle) {
    ++g_script.close_calls;
    return scripted("db_close");
}
NotesStatus f_db_version(DbHandle, std::uint16_t* version) {
    NotesStatus s = scripted("db_version");
    if (s == 0) {
        *version = g_script.version;
    }
    return s;
}
NotesStatus f_db_modified_ids(DbHandle, std::uint16_t, NotesTime since, NotesTime*,
                              IdTableHandle* table) {
    g_script.since = since;
    NotesStatus s = scripted("db_modified_ids");
    if (s == 0) {
        // table_allocs counts only successful allocations, so tests can match it against
        // table_frees.
        ++g_script.table_allocs;
        *table = TABLE;
    }
    return s;
}
std::uint32_t f_idtable_count(IdTableHandle) {
    // A nonzero synthetic_count wins over ids, and the stored list is then ignored.
    return g_script.synthetic_count != 0 ? g_script.synthetic_count
                                         : static_cast<std::uint32_t>(g_script.ids.size());
}
int f_idtable_next(IdTableHandle, int first, std::uint32_t* id) {
    // The cursor is static and shared by every table handle. Only a call with first nonzero
    // rewinds it.
    static std::size_t cursor = 0;
    if (first != 0) {
        cursor = 0;
    }
    if (g_script.synthetic_count != 0) {
        if (cursor >= g_script.synthetic_count) {
            return 0;
        }
        // Synthetic IDs are the cursor times 4 after the increment, giving 4, 8, 12 and so on,
        // with STUB_FLAG ORed in when synthetic_stubs is set.
        ++cursor;
        *id = static_cast<std::uint32_t>(cursor * 4) | (g_script.synthetic_stubs ? STUB_FLAG : 0);
    } else if (cursor < g_script.ids.size()) {
        *id = g_script.ids[cursor++];
    } else {
        return 0;
    }
    ++g_script.ids_delivered;
    // The interrupt is raised as the Nth ID is delivered, and 1 is still returned. With stop_at_id
    // 2, the second ID reaches the tool and the flag is already set.
    if (g_script.stop_at_id != 0 && g_script.ids_delivered == g_script.stop_at_id) {
        console_ctrl_handler(CTRL_C_EVENT);
    }
    return 1;
}
NotesStatus f_idtable_free(IdTableHandle) {
    ++g_script.table_frees;
    return scripted("idtable_free");
}
NotesStatus f_note_info(DbHandle, NoteId id, NoteOriginRecord*, NotesTime* modified,
                        NoteClass* note_class) {
    // The ID is recorded before any failure, and the call stays out of calls because scripted is
    // told not to list it.
    g_script.info_calls.push_back(id);
    if (NotesStatus injected = scripted("note_info", false)) {
        return injected;
    }
    auto it = g_script.info.find(id);
    if (it == g_script.info.end()) {
        // An unknown ID returns this status without touching modified or note_class.
        return 0x0200;
    }
    // Each note's time is 3600 seconds into its scripted day.
    modified->words[0] = 3600;
    modified->words[1] = static_cast<std::uint32_t>(it->second.day);
    *note_class = it->second.note_class;
    // The outputs are filled even when the scripted status is nonzero, which is 549 by default.
    return it->second.status;
}
NotesStatus f_note_delete(DbHandle, NoteId id, std::uint32_t flags) {
    if (NotesStatus injected = scripted("note_delete", false)) {
        return injected;
    }
    // Any flags value other than 0x0200 is refused with 0x3001 before delete_status is consulted.
    if (flags != 0x0200) {
        return 0x3001;
    }
    auto it = g_script.delete_status.find(id);
    NotesStatus s = it == g_script.delete_status.end() ? 0 : it->second;
    // Only a removal that returns 0 appears in deleted.
    if (s == 0) {
        g_script.deleted.push_back(id);
    }
    return s;
}
void f_time_now(NotesTime* out) {
    // Always 43200 seconds into the scripted day today.
    out->words[0] = 43200;
    out->words[1] = static_cast<std::uint32_t>(g_script.today);
}
void f_time_constant(std::uint16_t, NotesTime* out) {
    out->words[0] = 0;
    out->words[1] = 0x80000000u;
}
NotesStatus f_time_normalize(const NotesTime* in, std::uint32_t, NotesTime* out) {
    if (NotesStatus injected = scripted("time_normalize", false)) {
        return injected;
    }
    *out = *in;
    return 0;
}
NotesStatus f_time_adjust(NotesTime* t, NotesWideInt, NotesWideInt, NotesWideInt, NotesWideInt days,
                          NotesWideInt, NotesWideInt) {
    if (NotesStatus injected = scripted("time_adjust", false)) {
        return injected;
    }
    // Only the days argument applies. The day word is read as signed, summed in 64 bits and
    // clamped, so INT32_MAX plus 1 stays INT32_MAX.
    std::int64_t day = static_cast<std::int32_t>(t->words[1]) + std::int64_t{days};
    day = std::clamp<std::int64_t>(day, INT32_MIN, INT32_MAX);
    t->words[1] = static_cast<std::uint32_t>(static_cast<std::int32_t>(day));
    return 0;
}
std::int32_t f_time_day_number(const NotesTime* t) {
    return static_cast<std::int32_t>(t->words[1]);
}
NotesStatus f_time_to_text(const void* intl, const void* format, const NotesTime* t, char* buffer,
                           NotesWideInt max, std::uint16_t* length) {
    if (NotesStatus injected = scripted("time_to_text", false)) {
        return injected;
    }
    if (intl != nullptr || format != nullptr) {
        return FAKE_RESERVED_NOT_ZERO;
    }
    char text[32];
    // For day 20000 the text is "day 20000", and the reported length is 9 unless max is smaller.
    int n = std::snprintf(text, sizeof text, "day %d", static_cast<std::int32_t>(t->words[1]));
    *length = static_cast<std::uint16_t>(std::min<NotesWideInt>(n, max));
    std::memcpy(buffer, text, *length); // not terminated, as the library does
    // The padding fills the bytes from the reported length up to max.
    if (g_script.time_text_padded) {
        std::memset(buffer + *length, '#', max - *length);
    }
    // The override replaces only the reported length; the bytes already written stay as they are.
    if (g_script.time_text_length != 0) {
        *length = g_script.time_text_length; // more than it wrote, or than fits
    }
    return 0;
}

// The designated initializers follow the field order NotesLibrary declares, and version lets the
// receiving side check the table layout.
const NotesLibrary fake_library = {
    .version = NOTES_LIBRARY_VERSION,
    .notes_init = f_init,
    .notes_setup_args = f_setup_args,
    .notes_program_begin = f_program_begin,
    .notes_program_end = f_program_end,
    .notes_term = f_term,
    .init_error_text = f_init_error_text,
    .program_error_text = f_program_error_text,
    .status_text = f_status_text,
    .build_db_path = f_build_db_path,
    .db_open = f_db_open,
    .db_close = f_db_close,
    .db_version = f_db_version,
    .db_modified_ids = f_db_modified_ids,
    .idtable_count = f_idtable_count,
    .idtable_next = f_idtable_next,
    .idtable_free = f_idtable_free,
    .note_info = f_note_info,
    .note_delete = f_note_delete,
    .time_now = f_time_now,
    .time_constant = f_time_constant,
    .time_normalize = f_time_normalize,
    .time_adjust = f_time_adjust,
    .time_day_number = f_time_day_number,
    .time_to_text = f_time_to_text,
};

} // namespace

// Counts only listed operations, so per-ID operations such as note_info always give 0 here.
int FakeScript::count(const std::string& op) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), op));
}

std::string fake_status_text(NotesStatus code) {
    return "fake status " + std::to_string(code);
}

FakeScript& fake_notes_install() {
    // Resetting before installing means every counter, hook and failure from an earlier test is
    // gone. Clearing stop_requested does the same for an interrupt flag left set by an earlier
    // run.
    g_script = FakeScript{};
    stop_requested.store(0);
    notes_use_library(&fake_library);
    return g_script;
}

FakeScript& fake_script() {
    return g_script;
}

const NotesLibrary& fake_notes_library() {
    return fake_library;
}
