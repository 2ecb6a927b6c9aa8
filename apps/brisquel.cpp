// Brisquel: the register viewer.
#include "viewer_window.h"

int main(int argc, char** argv) { return klas::runViewer(argc, argv); }
