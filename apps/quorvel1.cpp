// Quorvel1: the register editor.
#include "editor_window.h"

int main(int argc, char** argv) {
    return klas::runEditor(argc, argv, klas::kRegisterEditor, "Quorvel1");
}
