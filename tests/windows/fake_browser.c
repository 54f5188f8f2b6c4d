/* A stand-in browser for the Windows smoke run: it writes the arguments it
   received, as the C runtime splits them, one a line in UTF-8, to args.txt
   beside itself. */
#include <windows.h>
#include <shellapi.h>

static void put(HANDLE f, const wchar_t* text) {
    char buf[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buf, sizeof buf, NULL, NULL);
    DWORD written;
    if (n > 1) WriteFile(f, buf, (DWORD)(n - 1), &written, NULL);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR cmdLine, int show) {
    (void)instance; (void)previous; (void)cmdLine; (void)show;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    wchar_t part[MAX_PATH], done[MAX_PATH];
    DWORD len = GetModuleFileNameW(NULL, part, MAX_PATH);
    while (len > 0 && part[len - 1] != L'\\') --len;
    part[len] = 0;
    lstrcpyW(done, part);
    lstrcatW(part, L"args.part");
    lstrcatW(done, L"args.txt");

    HANDLE f = CreateFileW(part, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) return 2;
    for (int i = 1; argv && i < argc; ++i) {
        put(f, argv[i]);
        put(f, L"\n");
    }
    CloseHandle(f);
    return MoveFileExW(part, done, MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
}
