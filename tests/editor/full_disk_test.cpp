// A save onto a real full disk: a small tmpfs mounted as the data folder and filled up.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "editor/editor_window.h"
#include "tests/support/window_test_main.h"
#include "tests/support/editor_fixture.h"
#include "tests/support/recording_prompter.h"
#include "tests/support/temp_home.h"

using namespace klas;

class FullDiskTest : public QObject {
    Q_OBJECT

private slots:
    void saveOntoAFullDiskKeepsTheOldFile() {
        if (::geteuid() != 0) QSKIP("mounting a small disk needs root");
        // A mount namespace of this process's own, so the mount is seen by nobody else.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            QSKIP("mount namespaces are not allowed here");
        }
        test::TempHome home;
        const auto folder = home.path() / "klas318";
        std::filesystem::create_directories(folder);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
            QSKIP(qPrintable(QStringLiteral("cannot mount tmpfs: ") + std::strerror(errno)));
        }
        const std::string old = "\"512  Smith  Ann  85  \"\r\n";
        test::writeBytes(folder / "k318_info.dat", old);
        {
            std::ofstream filler(folder / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), block.size())) filler.flush();
        }

        test::RecordingPrompter prompter;
        {
            EditorWindow window(kRegisterEditor, prompter, std::locale::classic(),
                                home.dataFolder());
            test::enterRecord(window, kRegisterEditor, {"513", "Lee", "Bo", "70"});
            test::clickButton(window, "cmdSave");
        }
        const std::string listing = test::folderListing(folder);
        const std::string bytes = test::fileBytes(folder / "k318_info.dat");
        ::umount(folder.c_str());

        QCOMPARE(prompter.told.size(), 1);
        QVERIFY2(prompter.told[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                 qPrintable(prompter.told[0]));
        QCOMPARE(bytes, old);
        QCOMPARE(listing, std::string("filler\nk318_info.dat\n"));
    }
};

KLAS_WINDOW_TEST_MAIN(FullDiskTest)
#include "full_disk_test.moc"
