// Renders the windows, with a few records listed, to PNG files in the folder given:
//   screenshot_windows FOLDER [HOME]
// The viewer shows the register's path; with HOME (for example /home/teacher, created for the
// purpose) it reads the register from there, so that the picture shows a user's path. What it
// writes into HOME is removed again.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "editor/editor_window.h"
#include "tests/support/editor_fixture.h"
#include "tests/support/recording_prompter.h"
#include "tests/support/temp_home.h"
#include "viewer/viewer_window.h"

namespace {

bool render(QWidget& window, const QString& file) {
    window.show();
    QApplication::processEvents();
    const bool ok = window.grab().save(file);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(file));
    return ok;
}

bool renderEditor(const klas::EditorVariant& variant, const std::string& records,
                  const std::string& fileName, const QString& out,
                  const std::array<QString, 4>& entry) {
    klas::test::TempHome home;
    klas::test::writeBytes(home.path() / "klas318" / fileName, records);
    klas::test::RecordingPrompter prompter;  // answers Yes, shows nothing
    klas::EditorWindow window(variant, prompter, std::locale::classic(), home.dataFolder());
    window.findChild<QPushButton*>(QStringLiteral("cmdShowClassInfo"))->click();
    klas::test::setEntryTexts(window, variant, {entry[0], entry[1], entry[2], entry[3]});
    return render(window, out);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    bool ok = renderEditor(klas::kRegisterEditor,
                           "\"512  Smith  Ann  85  \"\r\n\"513  M\xFCller  J\xF6rg  91.5  \"\r\n"
                           "\"514  Okonkwo-Baptiste  Chidinma  77  \"\r\n",
                           "k318_info.dat", folder + "/quorvel1.png",
                           {"515", "Lef\u00E8vre", "\u00C9lodie", "88.5"});
    ok = renderEditor(klas::kMarksEditor, "512,80,75,90\r\n513,64,88,71\r\n514,100,92,95\r\n",
                      "k318_assg_info.dat", folder + "/quorvel2.png", {"515", "84", "79", "93"}) &&
         ok;
    {
        klas::test::TempHome home;
        const std::filesystem::path viewerHome =
            argc > 2 ? std::filesystem::path(argv[2]) : home.path();
        setenv("HOME", viewerHome.c_str(), 1);
        const bool hadFolder = std::filesystem::exists(viewerHome / "klas318");
        klas::test::writeBytes(
            viewerHome / "klas318" / "k318_info.dat",
            "\"512  Smith  Ann  85  \"\r\n\"513  M\xFCller  J\xF6rg  91.5  \"\r\n"
            "\"514  Okonkwo  Chidinma  77  \"\r\n");
        klas::test::RecordingPrompter prompter;  // answers Yes, shows nothing
        klas::ViewerWindow viewer(prompter, home.dataFolder());
        viewer.findChild<QPushButton*>(QStringLiteral("cmdDisplayClassInfo"))->click();
        ok = render(viewer, folder + "/brisquel.png") && ok;
        if (!hadFolder && argc > 2) std::filesystem::remove_all(viewerHome / "klas318");
    }
    return ok ? 0 : 1;
}
