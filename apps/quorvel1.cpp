// Quorvel1: the register editor.
#include "editor/editor_window.h"
#include "platform/locale_numbers.h"
#include "apps/program.h"

int main(int argc, char** argv) {
    klas::Program program(argc, argv, "Quorvel1");
    klas::EditorWindow window(klas::kRegisterEditor, program.prompter(), klas::userLocale());
    return program.run(window);
}
