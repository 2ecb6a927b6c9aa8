// Brisquel: the register viewer.
#include "apps/program.h"
#include "platform/files/data_folder.h"
#include "viewer/viewer_window.h"

int main(int argc, char** argv) {
    klas::Program program(argc, argv, "Brisquel");
    klas::ViewerWindow window(program.prompter(), klas::dataFolder());
    // Start-up has told the user why the program cannot go on.
    if (const auto failure = window.startupFailure()) return *failure;
    return program.run(window);
}
