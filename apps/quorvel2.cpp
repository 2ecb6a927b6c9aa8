// Quorvel2: the marks editor.
#include "editor_window.h"

int main(int argc, char** argv) {
    return klas::runEditor(argc, argv, klas::kMarksEditor, "Quorvel2");
}
