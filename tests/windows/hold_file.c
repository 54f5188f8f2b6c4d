/* Holds a file open for reading for a while, as backup, sync and virus
   scanning programs do: hold_file.exe PATH MILLISECONDS. It shares the file
   for reading and writing but not for deletion or renaming, prints "held"
   once the file is open and exits 0 after closing it; 2 when it cannot open it. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 3;
    HANDLE f = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) return 2;
    printf("held\n");
    fflush(stdout);
    Sleep((DWORD)_wtoi(argv[2]));
    CloseHandle(f);
    return 0;
}
