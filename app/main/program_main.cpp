// Process entry of Vantrel Dictate.
//
// Until the main window exists the program only prepares the process and
// answers "-version"; any other start says plainly that the window is not
// built yet.
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "dictation/data_folders.h"
#include "foundation/worker_process.h"

int main(int argc, char** argv) {
    // Everything the program creates stays private to the user.
    umask(077);
    setlocale(LC_ALL, "");
    setlocale(LC_NUMERIC, "C");

    // "-exe <command>": this process is a worker of another instance; it
    // reports on standard output and ends with the command.
    if (argc == 3 && std::strcmp(argv[1], "-exe") == 0) return LWorkerExitCode(LRunWorkerCommand(argv[2]));

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-version") == 0) {
            std::printf("Vantrel Dictate %s\n", VD_VERSION);
            return 0;
        }
    }
    // A process killed during a whole-file write leaves its temporary file
    // behind; the first thing a start does is clear such left-overs.
    LSetUpWorkingFolders();
    LRemoveStaleTemporariesAtStart();

    std::fprintf(stderr,
                 "Vantrel Dictate %s: the main window is not part of this build yet; "
                 "run with -version.\n",
                 VD_VERSION);
    return 2;
}
