/*
 * Routes every call the tool makes to the Notes library through one table of function pointers,
 * chosen once by notes_use_library. Every other function here calls through g_library without
 * checking it, so notes_use_library must have returned true before any of them runs. The wrappers
 * that receive text also bound it: buffers start empty, are terminated at their maximum index, and
 * reported lengths are clamped to the buffer's size.
 */
#include "notes/notes_api.h"

#include "output/console_output.h"

namespace {

// Null until a table passes notes_use_library's checks.
const NotesLibrary* g_library = nullptr;

bool table_complete(const NotesLibrary* l) {
// NOTES_OPERATIONS expands this once per entry, giving "true && l->a != nullptr && l->b != nullptr
// ...", so one null pointer in the table makes it incomplete.
#define NOTES_ENTRY_PRESENT(name, ordinal) &&l->name != nullptr
    return true NOTES_OPERATIONS(NOTES_ENTRY_PRESENT);
#undef NOTES_ENTRY_PRESENT
}

// Makes sure a text the library wrote into a caller's buffer is terminated
// within the buffer, whatever the library did.
void terminate_within(char* buffer, int buffer_max) {
    // Writes at index buffer_max, so the buffer must hold buffer_max + 1 bytes, as
    // NOTES_TEXT_BUFFER does for NOTES_TEXT_MAX. A negative maximum leaves the buffer as it is.
    if (buffer != nullptr && buffer_max >= 0) {
        buffer[buffer_max] = '\0';
    }
}

} // namespace

bool notes_use_library(const NotesLibrary* library) {
    // A refused table leaves the one accepted before it, if any, in use.
    if (library == nullptr || library->version != NOTES_LIBRARY_VERSION ||
        !table_complete(library)) {
        return false;
    }
    g_library = library;
    return true;
}

NotesStatus notes_init(int argc, char** argv) {
    return g_library->notes_init(argc, argv);
}

NotesStatus notes_setup_args(int argc, char** argv, int* argc_out, char*** argv_out) {
    return g_library->notes_setup_args(argc, argv, argc_out, argv_out);
}

NotesStatus notes_program_begin(ProgramEntry entry, int argc, char** argv, NotesReserved reserved1,
                                NotesReserved reserved2) {
    return g_library->notes_program_begin(entry, argc, argv, reserved1, reserved2);
}

void notes_program_end(int argc, char** argv) {
    g_library->notes_program_end(argc, argv);
}

void notes_term() {
    g_library->notes_term();
}

int init_error_text(NotesStatus status, char* buffer, int buffer_max) {
    // Emptied first, so a library that writes nothing still yields an empty text.
    buffer[0] = '\0';
    int result = g_library->init_error_text(status, buffer, buffer_max);
    terminate_within(buffer, buffer_max);
    return result;
}

void program_error_text(NotesStatus status, char* buffer, int buffer_max) {
    buffer[0] = '\0';
    g_library->program_error_text(status, buffer, buffer_max);
    terminate_within(buffer, buffer_max);
}

std::uint16_t status_text(NotesReserved reserved, NotesStatus code, char* buffer,
                          std::uint16_t buffer_max) {
    std::uint16_t length = g_library->status_text(reserved, code, buffer, buffer_max);
    // The library may report more than fits: with a maximum of 100 and a reported 130, 100 is
    // returned.
    if (length > buffer_max) {
        length = buffer_max;
    }
    // A zero length leaves the buffer untouched and unterminated; callers such as
    // print_status_text read it only when the length is not 0.
    if (length != 0) {
        terminate_within(buffer, buffer_max);
    }
    return length;
}

NotesStatus build_db_path(NotesReserved reserved, const char* server, const char* db_name,
                          char* path_out) {
    NotesStatus status = g_library->build_db_path(reserved, server, db_name, path_out);
    // There is no size parameter, so path_out is taken to hold NOTES_TEXT_MAX + 1 bytes.
    terminate_within(path_out, NOTES_TEXT_MAX);
    return status;
}

NotesStatus db_open(const char* path, DbHandle* db_out) {
    return g_library->db_open(path, db_out);
}

NotesStatus db_close(DbHandle db) {
    return g_library->db_close(db);
}

NotesStatus db_version(DbHandle db, std::uint16_t* version_out) {
    return g_library->db_version(db, version_out);
}

NotesStatus db_modified_ids(DbHandle db, std::uint16_t class_mask, NotesTime since,
                            NotesTime* until_out, IdTableHandle* table_out) {
    return g_library->db_modified_ids(db, class_mask, since, until_out, table_out);
}

std::uint32_t idtable_count(IdTableHandle table) {
    return g_library->idtable_count(table);
}

bool idtable_next(IdTableHandle table, int first, std::uint32_t* id_out) {
    return g_library->idtable_next(table, first, id_out) != 0;
}

NotesStatus idtable_free(IdTableHandle table) {
    return g_library->idtable_free(table);
}

NotesStatus note_info(DbHandle db, NoteId id, NoteOriginRecord* origin_out, NotesTime* modified_out,
                      NoteClass* class_out) {
    return g_library->note_info(db, id, origin_out, modified_out, class_out);
}

NotesStatus note_delete(DbHandle db, NoteId id, std::uint32_t update_flags) {
    return g_library->note_delete(db, id, update_flags);
}

void time_now(NotesTime* out) {
    g_library->time_now(out);
}

void time_constant(std::uint16_t selector, NotesTime* out) {
    g_library->time_constant(selector, out);
}

NotesStatus time_normalize(const NotesTime* in, std::uint32_t option, NotesTime* out) {
    return g_library->time_normalize(in, option, out);
}

NotesStatus time_adjust(NotesTime* time, int seconds, int minutes, int hours, int days, int months,
                        int years) {
    return g_library->time_adjust(time, seconds, minutes, hours, days, months, years);
}

std::int32_t time_day_number(const NotesTime* time) {
    return g_library->time_day_number(time);
}

NotesStatus time_to_text(const void* intl, const void* format, const NotesTime* time, char* buffer,
                         std::uint16_t buffer_max, std::uint16_t* length_out) {
    *length_out = 0;
    NotesStatus status =
        g_library->time_to_text(intl, format, time, buffer, buffer_max, length_out);
    // Only the length is clamped; the text is not terminated, so callers must read it by length.
    if (*length_out > buffer_max) {
        *length_out = buffer_max;
    }
    return status;
}

void print_status_text(NotesStatus status) {
    char text[NOTES_TEXT_BUFFER];
    // Only the bits in STATUS_CODE_MASK are looked up, so a status with flags such as STATUS_SHOWN
    // set finds the same text as the plain code.
    std::uint16_t length = status_text(0, status & STATUS_CODE_MASK, text, NOTES_TEXT_MAX);
    if (length != 0) {
        out_printf("(Error: %s)\n", text);
    }
}
