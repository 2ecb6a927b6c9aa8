// Quorvel2: the marks editor.
#include "apps/program.h"
#include "editor/editor_window.h"
#include "platform/files/data_folder.h"
#include "platform/numbers/locale_numbers.h"

int main(int argc, char** argv) {
    klas::Program program(argc, argv, "Quorvel2");
    klas::EditorWindow window(klas::kMarksEditor, program.prompter(), klas::userLocale(),
                              klas::dataFolder());
    return program.run(window);
}
