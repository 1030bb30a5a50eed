// Stands in for the system's runonce program, which Wine lacks, in a test
// prefix: each start appends its arguments as one line to runonce.log in
// the Windows directory, so a test can read whether and how it was started.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int) {
  char log[MAX_PATH];
  UINT n = GetWindowsDirectoryA(log, MAX_PATH - 16);
  if (n == 0 || n >= MAX_PATH - 16) return 1;
  lstrcatA(log, "\\runonce.log");
  // Appending writes land whole at the end, also from two copies at once.
  HANDLE file = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  char line[1024];
  int length = wsprintfA(line, "%.1000s\n", arguments);
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
  return 0;
}
