#pragma once

#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "editor/editor_variant.h"
#include "records/load_report.h"
#include "records/save_outcome.h"
#include "widgets/control_layout.h"
#include "widgets/prompter.h"

class QComboBox;
class QListWidget;
class QLineEdit;

namespace klas {

class Announcer;

// The one window of an editor program, shaped and wired by its variant. Creating it loads
// the variant's data file in the data folder it is given; its commands work on the table and
// only Save touches the file.
class EditorWindow : public QWidget {
    Q_OBJECT

public:
    EditorWindow(const EditorVariant& variant, Prompter& prompter, const std::locale& loc,
                 const std::filesystem::path& dataFolder, QWidget* parent = nullptr);
    ~EditorWindow() override;

    // What Exit does after closing the window: end the program (tests watch it instead).
    void setProgramEnd(std::function<void()> end) { m_endProgram = std::move(end); }

    // True when the table holds all the file held when last read or saved, so a save loses
    // nothing.
    bool holdsWholeFile() const;

public slots:
    void showClassInfo();
    void recordEntry();
    void saveUpdates();
    void exitProgram();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tellStartupProblems();
    QString entryText(int column) const;
    void tell(const QString& text);
    SaveOutcome saveShowingBusy(SaveConsent consent);
    // The entry field of COLUMN (0 to 3): the ID box's own edit box, or a text box.
    QLineEdit* entryBox(int column) const;
    // What the screen reader hears of the marks of ROW that were rounded.
    QStringList roundings(int row) const;
    // Names the data file and its records in the window's accessible description.
    void describeWindow();

    const EditorVariant& m_variant;
    Prompter& m_prompter;
    std::unique_ptr<RecordStore> m_store;
    QComboBox* m_cmbID = nullptr;
    std::array<QLineEdit*, kColumns - 1> m_entryBoxes{};  // the entry fields after the ID
    QListWidget* m_lstClassInfo = nullptr;
    std::optional<LoadReport> m_startupReport;  // what the load has to tell, once painted
    bool m_startupTold = false;
    Announcer* m_announcer = nullptr;  // what a screen reader hears after a command
    std::function<void()> m_endProgram;
};

}  // namespace klas
