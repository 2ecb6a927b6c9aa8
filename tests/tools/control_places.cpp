// Test helper: where the three programs' windows put their controls, as the windows themselves
// lay them out, for the harness that clicks them: a line "PROGRAM window WIDTH HEIGHT" for each
// window's client area, then "PROGRAM CONTROL LEFT TOP WIDTH HEIGHT" for each control, in
// pixels of the client area.
#include <QApplication>
#include <cstdio>
#include <locale>

#include "editor/editor_window.h"
#include "platform/files/data_folder.h"
#include "tests/support/recording_prompter.h"
#include "tests/support/temp_home.h"
#include "viewer/viewer_window.h"

namespace {

void print(const char* program, const QWidget& window) {
    std::printf("%s window %d %d\n", program, window.width(), window.height());
    for (const QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control->objectName().isEmpty()) continue;
        const QRect at = control->geometry();
        std::printf("%s %s %d %d %d %d\n", program, qPrintable(control->objectName()), at.x(),
                    at.y(), at.width(), at.height());
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    klas::test::TempHome home;  // the windows' data files, out of the way
    klas::test::writeBytes(home.dataFolder() / klas::kRegisterFileName, "");
    klas::test::RecordingPrompter prompter;
    const std::locale classic = std::locale::classic();
    klas::EditorWindow registerEditor(klas::kRegisterEditor, prompter, classic, home.dataFolder());
    klas::EditorWindow marksEditor(klas::kMarksEditor, prompter, classic, home.dataFolder());
    klas::ViewerWindow viewer(prompter, home.dataFolder());
    print("Quorvel1", registerEditor);
    print("Quorvel2", marksEditor);
    print("Brisquel", viewer);
    return 0;
}
