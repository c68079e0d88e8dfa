// Process entry of Vantrel Dictate: everything happens in LProgramMain.
#include "app/main/program_start.h"

int main(int argc, char** argv) {
    return LProgramMain(argc, argv, VD_VERSION);
}
