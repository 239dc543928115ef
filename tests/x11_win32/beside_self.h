// The path of a file next to the running test executable (helpers and hangscope.exe are
// built into the same folder).
#pragma once

#include <windows.h>

#include <string>

inline std::wstring beside_self(const std::wstring& name) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path(self, n);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}
