// What the register editor saves, the viewer shows line for line.
#include <QLineEdit>

#include "editor/editor_window.h"
#include "records/register_file.h"
#include "tests/support/window_test_main.h"
#include "tests/support/editor_fixture.h"
#include "tests/viewer/viewer_support.h"

using namespace klas;

class EditorToViewerTest : public QObject {
    Q_OBJECT

private slots:
    void viewerShowsTheSavedRegister() {
        test::Viewer v(std::nullopt, false);
        test::RecordingPrompter editorPrompter;
        {
            EditorWindow editor(kRegisterEditor, editorPrompter, std::locale::classic(),
                                v.home.dataFolder());
            const QList<QStringList> records = {{"512", "Smith", "Ann", "85.50"},
                                                {"513", QStringLiteral("Müller"), "Jo", "70"}};
            for (const QStringList& r : records) test::enterRecord(editor, kRegisterEditor, r);
            test::clickButton(editor, "cmdSave");
        }
        QCOMPARE(test::fileBytes(v.home.path() / "klas318" / "k318_info.dat"),
                 "\"512  Smith  Ann  85.5  \"\r\n\"513  M\xFCller  Jo  70  \"\r\n");
        v.open();
        v.display();
        QCOMPARE(v.lines(), (QStringList{"\"512  Smith  Ann  85.5  \"",
                                         QStringLiteral("\"513  Müller  Jo  70  \"")}));
        QCOMPARE(v.ids(), (QStringList{"\"512", "\"513"}));
    }
};

KLAS_WINDOW_TEST_MAIN(EditorToViewerTest)
#include "editor_to_viewer_test.moc"
