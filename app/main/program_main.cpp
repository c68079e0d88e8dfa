// Process entry of Vantrel Dictate: everything happens in LProgramMain.
#include "app/main/program_start.h"
#include "foundation/program_version.h"

int main(int argc, char** argv) {
    return LProgramMain(argc, argv, kLProgramVersionText);
}
