#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/files/data_limits.h"
#include "platform/files/file_system_object.h"
#include "widgets/control_layout.h"
#include "widgets/prompter.h"

class QComboBox;
class QLabel;
class QListWidget;

namespace klas {

class Announcer;

// The register viewer's one window. Creating it opens the register as a text stream that
// stays open for the window's life; Display lists what is left of it, line by line.
class ViewerWindow : public QWidget {
    Q_OBJECT

public:
    // The viewer of the register in DATAFOLDER.
    ViewerWindow(Prompter& prompter, const std::filesystem::path& dataFolder,
                 QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // The exit status when start-up already told the user why the program must end.
    std::optional<int> startupFailure() const { return m_startupFailure; }

    // How the program ends with a status (tests watch it instead).
    void setProgramEnd(std::function<void(int)> end) { m_endProgram = std::move(end); }

public slots:
    void displayClassInfo();
    void exitProgram();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void failReading(const Problem& problem);

    Prompter& m_prompter;
    QComboBox* m_cmbIDList = nullptr;
    QListWidget* m_lstClassInfo = nullptr;
    QLabel* m_lblFileName = nullptr;
    Announcer* m_announcer = nullptr;  // what a screen reader hears after Display
    FileSystemObject m_fileSystem;
    std::optional<File> m_file;
    std::unique_ptr<TextStream> m_stream;
    std::optional<int> m_startupFailure;
    std::function<void(int)> m_endProgram;
};

}  // namespace klas
