#include "viewer/viewer_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "platform/files/data_folder.h"
#include "widgets/announcer.h"
#include "widgets/file_text.h"
#include "widgets/problem_text.h"
#include "widgets/whole_text.h"

namespace klas {

namespace {

using K = ControlKind;

constexpr ControlSpec kViewerLayout[] = {
    // Its caption is its first text; a screen reader names it by the same words.
    {"cmbIDList", K::ComboBox, "ID List", 2160, 600, 1215, 315, 0, {}, "ID List"},
    {"cmdDisplayClassInfo", K::Button, "Display Class Info", 360, 2640, 1695, 495, 1},
    {"lblFileName", K::Label, "", 120, 4080, 4575, 495, 2, {}, {}, true},
    {"cmdExit", K::Button, "Exit", 6480, 4080, 615, 495, 3},
    {"lstClassInfo", K::ListBox, "", 2280, 2160, 3375, 1425, 4, {}, "Class Info"},
};

static_assert(isValidLayout(kViewerLayout));
static_assert(hasControl(kViewerLayout, "cmbIDList", K::ComboBox) &&
              hasControl(kViewerLayout, "lstClassInfo", K::ListBox) &&
              hasControl(kViewerLayout, "lblFileName", K::Label) &&
              hasControl(kViewerLayout, "cmdDisplayClassInfo", K::Button) &&
              hasControl(kViewerLayout, "cmdExit", K::Button));

constexpr int kViewerWidth = 7365;
constexpr int kViewerHeight = 4710;

// The one message of the viewer that is not fixed by its design: why the register it found
// cannot be read.
QString cannotRead(const Problem& problem) {
    return QStringLiteral("The register file cannot be read: %1\n\nProgram will terminate.")
        .arg(withPlace(problem, fileProblemWords(problem).value_or(QString())));
}

// What the viewer says when it found the register only where a killed save had left it.
QString putBack(const std::filesystem::path& from) {
    return QStringLiteral(
               "The register file was missing, but a save that did not finish had left a "
               "copy of it beside its place, as\n%1\nThat copy was put back as the register "
               "file.")
        .arg(pathText(from));
}

}  // namespace

ViewerWindow::ViewerWindow(Prompter& prompter, const std::filesystem::path& dataFolder,
                           QWidget* parent)
    : QWidget(parent),
      m_prompter(prompter),
      m_endProgram([](int status) { QCoreApplication::exit(status); }) {
    const Controls controls =
        buildWindow(this, "frmBrisquel", "Brisquel", kViewerWidth, kViewerHeight, kViewerLayout);
    m_cmbIDList = findControl<QComboBox>(controls, "cmbIDList");
    m_lstClassInfo = findControl<QListWidget>(controls, "lstClassInfo");
    m_lblFileName = findControl<QLabel>(controls, "lblFileName");
    m_announcer = new Announcer(this);
    connect(findControl<QPushButton>(controls, "cmdDisplayClassInfo"), &QPushButton::clicked, this,
            &ViewerWindow::displayClassInfo);
    connect(findControl<QPushButton>(controls, "cmdExit"), &QPushButton::clicked, this,
            &ViewerWindow::exitProgram);

    // The Load event. A save killed in the middle may have left the register beside its place.
    const std::filesystem::path registerFile = dataFolder / kRegisterFileName;
    if (!m_fileSystem.FileExists(registerFile)) {
        if (const auto from = m_fileSystem.PutBackLeftover(registerFile)) {
            m_prompter.tell(nullptr, QStringLiteral("Brisquel"), putBack(*from));
        }
    }
    if (!m_fileSystem.FileExists(registerFile)) {
        m_prompter.tell(nullptr, QString(),
                        QStringLiteral("Input File does not exist. Program will termiante."));
        m_startupFailure = 1;
        return;
    }
    m_file = m_fileSystem.GetFile(registerFile);
    auto stream = m_file->OpenAsTextStream(kMaxRegisterBytes);
    if (!stream) {
        m_prompter.tell(nullptr, QString(), cannotRead(stream.error()));
        m_startupFailure = 1;
        return;
    }
    m_stream = std::move(stream).value();
    // Whole at any length of path, which the line's two lines of the layout may not hold.
    (void)showWhole(m_lblFileName, QStringLiteral("All information will be read from : ") +
                                       pathText(m_file->Path()));
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::displayClassInfo() {
    if (!m_stream || m_stream->AtEndOfStream()) {
        m_prompter.tell(this, QStringLiteral("Information Message"),
                        QStringLiteral("Class info already shown."));
        return;
    }
    do {
        const auto line = m_stream->ReadLine();
        if (!line) {
            failReading(line.error());
            return;
        }
        const QString text = fromFileBytes(*line);
        m_lstClassInfo->addItem(text);
        // The ID is what stands before the first space; a line without one is all ID.
        if (!text.isEmpty()) appendComboItem(m_cmbIDList, text.left(text.indexOf(u' ')));
    } while (!m_stream->AtEndOfStream());
    // The list was empty before: Display lists the register once.
    const int shown = m_lstClassInfo->count();
    m_announcer->say(QString::number(shown) + (shown == 1 ? QStringLiteral(" line shown.")
                                                          : QStringLiteral(" lines shown.")));
}

void ViewerWindow::failReading(const Problem& problem) {
    m_prompter.tell(this, QString(), cannotRead(problem));
    close();
    m_endProgram(1);
}

void ViewerWindow::exitProgram() {
    close();
    m_endProgram(0);
}

void ViewerWindow::closeEvent(QCloseEvent* event) {
    // The Terminate event.
    if (m_stream) m_stream->Close();
    QWidget::closeEvent(event);
}

}  // namespace klas
