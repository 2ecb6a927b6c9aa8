#include "editor/editor_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "editor/editor_messages.h"
#include "records/record_kind.h"
#include "records/record_store.h"
#include "widgets/announcer.h"
#include "widgets/file_text.h"

namespace klas {

namespace {

// A file's UTF-8 text in the files' code page; the line and character it cannot hold.
Result<std::string> fromUtf8Text(const std::string& utf8) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    auto bytes = toFileBytes(text);
    if (bytes) return std::move(bytes).value();
    const QString character = QString::fromUcs4(&bytes.error(), 1);
    const QStringView before = QStringView(text).left(text.indexOf(character));
    const int line = static_cast<int>(before.count(u'\n') + 1);
    Problem problem{RecordKind::NotInCodePage};
    problem.line = line;
    problem.value = character.toStdString();  // UTF-8, as the file holds it
    return problem;
}

}  // namespace

EditorWindow::EditorWindow(const EditorVariant& variant, Prompter& prompter, const std::locale& loc,
                           const std::filesystem::path& dataFolder, QWidget* parent)
    : QWidget(parent),
      m_variant(variant),
      m_prompter(prompter),
      m_store(variant.makeStore(loc, dataFolder)),
      m_endProgram([] { QCoreApplication::exit(0); }) {
    const Controls controls = buildWindow(this, variant.windowName, variant.caption, kEditorWidth,
                                          kEditorHeight, variant.layout);
    m_cmbID = findControl<QComboBox>(controls, variant.entryFields[0]);
    for (std::size_t i = 0; i < m_entryBoxes.size(); ++i) {
        m_entryBoxes[i] = findControl<QLineEdit>(controls, variant.entryFields[i + 1]);
    }
    m_lstClassInfo = findControl<QListWidget>(controls, "lstClassInfo");
    auto button = [&controls](std::string_view name) {
        return findControl<QPushButton>(controls, name);
    };
    connect(button("cmdShowClassInfo"), &QPushButton::clicked, this, &EditorWindow::showClassInfo);
    connect(button("cmdRecordEntry"), &QPushButton::clicked, this, &EditorWindow::recordEntry);
    connect(button("cmdSave"), &QPushButton::clicked, this, &EditorWindow::saveUpdates);
    connect(button("cmdExit"), &QPushButton::clicked, this, &EditorWindow::exitProgram);
    // The files' size bound rests on this limit.
    for (QLineEdit* field : findChildren<QLineEdit*>()) field->setMaxLength(kMaxEntryLength);
    m_announcer = new Announcer(this);

    // The Load event: the whole file into the table before the window is first shown.
    LoadReport report = m_store->load();
    describeWindow();
    if (!report.whole() || report.missing || report.putBackFrom || report.cannotSave ||
        !report.keptCopies.empty()) {
        m_startupReport = std::move(report);
    }
}

EditorWindow::~EditorWindow() = default;

bool EditorWindow::holdsWholeFile() const { return m_store->holdsWholeFile(); }

void EditorWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (m_startupReport && !m_startupTold) {
        // After the window's first paint, so that the message stands over a window that is
        // there, and the window is not held back by the message.
        m_startupTold = true;
        QTimer::singleShot(0, this, &EditorWindow::tellStartupProblems);
    }
}

void EditorWindow::tellStartupProblems() {
    if (!m_startupReport) return;
    LoadReport report = *std::exchange(m_startupReport, std::nullopt);
    const QString path = pathText(m_store->path());
    if (offersUtf8(report)) {
        if (!m_prompter.askYesNo(this, fromView(m_variant.caption), utf8Question(report, path))) {
            return;  // read as it stands; saving refused
        }
        report = m_store->loadRecoded(fromUtf8Text);
        describeWindow();
        if (report.whole() && !report.cannotSave && report.keptCopies.empty()) return;
    }
    tell(startupMessage(report, path, pathText(m_store->placeOnDisk()), m_store->recordCount()));
}

void EditorWindow::tell(const QString& text) {
    m_prompter.tell(this, fromView(m_variant.caption), text);
}

QString EditorWindow::entryText(int column) const {
    if (column == 0) return m_cmbID->currentText();
    return m_entryBoxes[static_cast<std::size_t>(column - 1)]->text();
}

void EditorWindow::showClassInfo() {
    m_lstClassInfo->clear();
    clearComboItems(m_cmbID);
    for (int row = 1; row <= m_store->recordCount(); ++row) {
        m_lstClassInfo->addItem(fromFileBytes(m_store->displayText(row)));
        appendComboItem(m_cmbID, fromFileBytes(m_store->idText(row)));
    }
    m_announcer->say(listedAnnouncement(m_store->recordCount()));
}

void EditorWindow::recordEntry() {
    RecordStore::Entry entry;
    for (int column = 0; column < kColumns; ++column) {
        auto bytes = toFileBytes(entryText(column));
        if (!bytes) {
            QLineEdit* box = entryBox(column);
            box->selectAll();
            m_prompter.tellThenFocus(this, fromView(m_variant.caption),
                                     unmappableEntryMessage(m_variant, column, bytes.error()), box);
            return;
        }
        entry[static_cast<std::size_t>(column)] = std::move(bytes).value();
    }
    if (const auto refused = m_store->append(entry)) {
        // Back to the box at fault, its text selected to be typed over.
        if (refused->column >= 1 && refused->column <= kColumns) {
            QLineEdit* box = entryBox(refused->column - 1);
            box->selectAll();
            m_prompter.tellThenFocus(this, fromView(m_variant.caption),
                                     refusedEntryMessage(m_variant, *refused), box);
        } else {
            tell(refusedEntryMessage(m_variant, *refused));
        }
        return;
    }
    const int row = m_store->recordCount();
    m_announcer->say(enteredAnnouncement(row, fromFileBytes(m_store->idText(row)), roundings(row)));
    describeWindow();
}

QStringList EditorWindow::roundings(int row) const {
    // A mark typed with a fraction was rounded, where the file keeps whole ones.
    QStringList told;
    if (!m_variant.wholeMarks) return told;
    const QStringList kept = fromFileBytes(m_store->displayText(row)).split(QStringLiteral("  "));
    for (int column = 1; column < kColumns && column < kept.size(); ++column) {
        const QString typed = entryText(column).trimmed();
        if (typed.contains(u'.') || typed.contains(u',')) {
            told << roundedAnnouncement(m_variant, column, typed, kept[column]);
        }
    }
    return told;
}

QLineEdit* EditorWindow::entryBox(int column) const {
    return column == 0 ? m_cmbID->lineEdit() : m_entryBoxes[static_cast<std::size_t>(column - 1)];
}

void EditorWindow::describeWindow() {
    setAccessibleDescription(windowDescription(pathText(m_store->path()), m_store->recordCount()));
}

void EditorWindow::saveUpdates() {
    if (!m_prompter.askYesNo(this, QStringLiteral("Confirm Saving Request"),
                             QStringLiteral("Are you sure you want to save your updates?"))) {
        return;
    }
    SaveOutcome outcome = saveShowingBusy(SaveConsent::OnlyAppends);
    if (outcome.status == SaveStatus::ChangedNotAppended) {
        // Another program did more than add records: the user decides, with the counts.
        if (!m_prompter.askYesNo(this, fromView(m_variant.caption),
                                 saveMessage(outcome, pathText(m_store->path())))) {
            return;
        }
        outcome = saveShowingBusy(SaveConsent::TakeTheFileAsItIs);
    } else if (outcome.folderWithoutItsFile()) {
        // Perhaps another folder of the name, perhaps the data file deleted: the user knows.
        if (!m_prompter.askYesNo(this, fromView(m_variant.caption),
                                 saveMessage(outcome, pathText(m_store->path())))) {
            return;
        }
        outcome = saveShowingBusy(SaveConsent::IntoTheFolderAsItIs);
    }
    const QString told = saveMessage(outcome, pathText(m_store->path()));
    if (!outcome.saved()) {
        tell(told);
        return;
    }
    if (m_variant.clearsAfterSave) {
        clearComboItems(m_cmbID);
        for (QLineEdit* box : m_entryBoxes) box->clear();
    }
    if (!told.isEmpty()) tell(told);
    m_announcer->say(savedAnnouncement(outcome.recordCount, pathText(m_store->placeOnDisk())));
    describeWindow();
}

SaveOutcome EditorWindow::saveShowingBusy(SaveConsent consent) {
    // A save may wait a few seconds for another program's: after half a second a screen
    // reader's user hears why nothing happens, and when the wait ends.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SaveOutcome outcome = m_store->save(consent, [this] {
        m_announcer->say(waitingAnnouncement(m_store->waitingFor()));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    QApplication::restoreOverrideCursor();
    if (outcome.waited) m_announcer->say(waitEndedAnnouncement());
    return outcome;
}

void EditorWindow::exitProgram() {
    close();
    m_endProgram();
}

}  // namespace klas
