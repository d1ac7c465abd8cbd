// `wreck`: runs the program this build carries (the saver, or our test
// program) on the machine the command line chooses.
#include "run.h"

#ifdef WRECK_RUN_TEST_TASK
#include "testtask.h"
#define WRECK_ENTRY TestTaskMain
#else
INT WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, INT showCommand);
#define WRECK_ENTRY WinMain
#endif

int main(int argc, char** argv) {
    return wreck::runCommandLine(argc, argv, WRECK_ENTRY);
}
