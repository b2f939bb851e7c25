#include "app/windows_command_line.h"

#include <windows.h>

#include "app/command_line.h"

bool to_code_page_exactly(unsigned code_page, const std::wstring& text, std::string* converted) {
    converted->clear();
    if (text.empty()) {
        return true;
    }
    const int length = static_cast<int>(text.size());
    // With WC_NO_BEST_FIT_CHARS a character that the code page lacks becomes
    // its default character, never a look-alike, and the call says so. UTF-8
    // as the ANSI code page takes neither that flag nor the report (the call
    // fails with them); it lacks only unpaired surrogates, which
    // WC_ERR_INVALID_CHARS refuses.
    const bool utf8 = code_page == CP_UTF8;
    DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    BOOL* report = utf8 ? nullptr : &used_default;
    int size =
        WideCharToMultiByte(code_page, flags, text.data(), length, nullptr, 0, nullptr, report);
    bool exact = size > 0;
    if (size <= 0) {
        // Refused as it is: what the code page makes of it, for the message.
        flags = 0;
        report = nullptr;
        size = WideCharToMultiByte(code_page, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
        if (size <= 0) {
            return false;
        }
    }
    converted->resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(code_page, flags, text.data(), length, converted->data(), size, nullptr,
                        report);
    if (!exact || used_default != FALSE) {
        return false;
    }
    // And back: the same text, or some character was mapped to another
    // without the default character.
    const int back =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, converted->data(), size, nullptr, 0);
    if (back != length) {
        return false;
    }
    std::wstring round_trip(static_cast<std::size_t>(back), L'\0');
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, converted->data(), size, round_trip.data(),
                        back);
    return round_trip == text;
}

void use_windows_command_line(int* argc, char*** argv) {
    // Kept for the whole run, as the C runtime keeps its argv.
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    const std::vector<std::wstring> words = split_windows_command_line(GetCommandLineW());
    const unsigned code_page = GetACP();
    std::vector<std::string> inexact;
    texts.resize(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The program's name is the library's to read, not the tool's: it
        // goes as the code page can write it.
        if (!to_code_page_exactly(code_page, words[i], &texts[i]) && i > 0) {
            inexact.push_back(texts[i]);
        }
    }
    pointers.clear();
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    *argc = static_cast<int>(words.size());
    *argv = pointers.data();
    set_inexact_arguments(inexact);
}
