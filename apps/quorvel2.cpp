// Quorvel2: the marks editor.
#include "editor/editor_window.h"
#include "platform/locale_numbers.h"
#include "apps/program.h"

int main(int argc, char** argv) {
    klas::Program program(argc, argv, "Quorvel2");
    klas::EditorWindow window(klas::kMarksEditor, program.prompter(), klas::userLocale());
    return program.run(window);
}
