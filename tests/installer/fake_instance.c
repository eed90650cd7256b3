// A running window or watchdog, as the installer sees one: it holds the instance's named mutex
// and quits when the quit event is set. Used by scripts/test-windows-installer.
//   fake_instance.exe window|watch READY_FILE [--ignore-quit]
// READY_FILE is created once the names exist. With --ignore-quit it stays until it is ended
// (at most 60 s), like an instance that hangs.
#include <windows.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const wchar_t* mutex_name = wcscmp(argv[1], L"watch") == 0 ? L"Local\\ai.korvel.Connector.watch"
                                                               : L"Local\\ai.korvel.Connector.window";
  const BOOL ignore_quit = argc > 3 && wcscmp(argv[3], L"--ignore-quit") == 0;
  HANDLE quit = CreateEventW(NULL, TRUE, FALSE, L"Local\\ai.korvel.Connector.quit");
  HANDLE mutex = CreateMutexW(NULL, TRUE, mutex_name);
  if (quit == NULL || mutex == NULL) return 1;
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(ready);
  if (ignore_quit) {
    Sleep(60000);
    return 0;
  }
  // Quitting on time is the installer's whole test of this program, so a missed request fails.
  return WaitForSingleObject(quit, 60000) == WAIT_OBJECT_0 ? 0 : 1;
}
