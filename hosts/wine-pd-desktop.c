/* wine-pd-desktop.exe SECONDS FILE: starts wine's desktop, writes FILE, and
   holds the desktop for SECONDS (hosts/wine-pd.sh starts it before Pd, with
   no standard handles of Pd's caller, so that the desktop neither delays each
   run nor keeps the pipe of Pd's output open). Built by the host build with
   mingw-w64 (hosts/CMakeLists.txt). */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char **argv)
{
    FILE *f;
    if (argc != 3)
        return 2;
    GetSystemMetrics(SM_CXSCREEN);
    if ((f = fopen(argv[2], "w")))
        fclose(f);
    Sleep(1000 * atoi(argv[1]));
    return 0;
}
