// Library paths: building "server!!name" from its parts, and resolving one to
// a file, with the checks on the server and the name. Names are taken in
// UTF-8 from the first step on (on Windows, from the ANSI code page the tool
// passes them in), so that no byte inside a character is read as a separator.
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "standin/faults.h"
#include "standin/nnotes.h"
#include "standin/paths.h"
#include "standin/settings.h"
#include "standin/status.h"
#include "standin/text.h"

namespace nn {

namespace {

namespace fs = std::filesystem;

constexpr int PATH_MAX_CHARS = 255;

bool has_parent_step(const std::string& name) {
    std::size_t begin = 0;
    while (begin <= name.size()) {
        std::size_t end = name.find_first_of("/\\", begin);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (name.compare(begin, end - begin, "..") == 0 && end - begin == 2) {
            return true;
        }
        begin = end + 1;
    }
    return false;
}

// Whether Windows takes a file name for a device: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM0 to COM9 and LPT0 to LPT9 (and with the digits
// ¹ ² ³), in any case, alone or before an extension or trailing spaces.
bool is_device_name(const std::string& name) {
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    for (char& c : base) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
        base == "CONOUT$") {
        return true;
    }
    if (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0) {
        return false;
    }
    const std::string digit = base.substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
           digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

} // namespace

// Each byte that a file name may not hold, that would let the name step out
// of servers/, or that would make two names one folder is written %XX, the
// byte in hexadecimal: the control characters, " * / : < > ? \ | and %
// itself; a last dot or space (which Windows drops from a name); and the
// first character of a name Windows takes for a device. Every other byte
// stays as it is, so "srv1" is srv1 and "srv1/Org" srv1%2FOrg. Since % is
// always escaped, the folder reads back into the one name it came from.
std::string server_folder(const std::string& server) {
    static const char hex[] = "0123456789ABCDEF";
    const bool device = is_device_name(server);
    std::string folder;
    for (std::size_t i = 0; i < server.size(); ++i) {
        const auto b = static_cast<unsigned char>(server[i]);
        const bool last = i + 1 == server.size();
        if (b < 0x20 || b == 0x7F || std::strchr("\"*/:<>?\\|%", b) != nullptr ||
            (last && (b == '.' || b == ' ')) || (i == 0 && device)) {
            folder += '%';
            folder += hex[b >> 4];
            folder += hex[b & 15];
        } else {
            folder += server[i];
        }
    }
    return folder;
}

fs::path path_of(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

NotesStatus resolve_path(const char* path, std::string* file) {
    // A name that cannot be converted (no valid text on Windows) is no file
    // there is.
    try {
        const std::string text = utf8_from_ansi(path);
        const std::size_t bang = text.find("!!");
        if (bang == std::string::npos) {
            const fs::path name = path_of(text);
            *file = name.is_absolute() ? text : utf8_of(path_of(settings().data_dir) / name);
            return ST_OK;
        }
        const std::string server = text.substr(0, bang);
        const std::string name = text.substr(bang + 2);
        // "." and ".." would have folders of their own (%2E and .%2E), but
        // are no server's name: refused, as an empty one is.
        if (server.empty() || server == "." || server == "..") {
            return ST_BAD_SERVER_NAME;
        }
        const fs::path name_path = path_of(name);
        if (name.empty() || name_path.is_absolute() || name_path.has_root_name() ||
            name[0] == '/' || name[0] == '\\' || has_parent_step(name)) {
            return ST_BAD_SERVER_DB_NAME;
        }
        const fs::path server_dir =
            path_of(settings().data_dir) / "servers" / path_of(server_folder(server));
        std::error_code ec;
        if (!fs::is_directory(server_dir, ec)) {
            return ST_SERVER_UNREACHABLE;
        }
        *file = utf8_of(server_dir / name_path);
        return ST_OK;
    } catch (const std::bad_alloc&) {
        return ST_NO_MEMORY;
    } catch (const std::exception&) {
        return ST_FILE_NOT_FOUND;
    }
}

} // namespace nn

using namespace nn;

extern "C" {

NotesStatus nn_build_db_path(NotesReserved reserved, const char* server, const char* db_name,
                             char* path_out) {
    if (NotesStatus injected = ST_OK; enter(Op::build_db_path, &injected)) {
        return injected;
    }
    // Read at full width; 0 throughout or refused.
    if (reserved != 0) {
        return ST_RESERVED_NOT_ZERO;
    }
    if (server == nullptr || db_name == nullptr || path_out == nullptr) {
        return ST_INVALID_ARGUMENT;
    }
    // The path is read back by splitting it at its first "!!", so a part that
    // would move that split is refused: a server name holding "!!" or ending
    // in '!' (whose last '!' would join the separator), and a local name
    // holding "!!" (which would name a database on a server).
    const std::size_t server_length = std::strlen(server);
    if (std::strstr(server, "!!") != nullptr ||
        (server_length != 0 && server[server_length - 1] == '!')) {
        return ST_BAD_SERVER_NAME;
    }
    if (server_length == 0 && std::strstr(db_name, "!!") != nullptr) {
        return ST_BAD_DB_NAME;
    }
    std::string path =
        server[0] == '\0' ? std::string(db_name) : std::string(server) + "!!" + db_name;
    if (path.size() > PATH_MAX_CHARS) {
        return ST_PATH_TOO_LONG;
    }
    copy_text(path, path_out, PATH_MAX_CHARS, true);
    return ST_OK;
}

} // extern "C"
