#include "editor_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "file_text.h"
#include "locale_numbers.h"

namespace klas {

namespace {

QString fromView(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Up to five problems of a load, a line each, and how many more there are.
QString problemLines(const std::vector<Error>& problems) {
    QString text;
    const int shown = std::min<int>(static_cast<int>(problems.size()), 5);
    for (int i = 0; i < shown; ++i) {
        const Error& problem = problems[static_cast<std::size_t>(i)];
        text += problem.line > 0
                    ? QStringLiteral("Line %1: %2\n").arg(problem.line).arg(reasonText(problem))
                    : reasonText(problem) + u'\n';
    }
    if (static_cast<int>(problems.size()) > shown) {
        text += QStringLiteral("... and %1 more.\n").arg(static_cast<int>(problems.size()) - shown);
    }
    return text;
}

}  // namespace

EditorWindow::EditorWindow(const EditorVariant& variant, Prompter& prompter, const std::locale& loc,
                           QWidget* parent)
    : QWidget(parent),
      m_variant(variant),
      m_prompter(prompter),
      m_store(variant.makeStore(loc)),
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
    // The files' size bound rests on this.
    for (QLineEdit* field : findChildren<QLineEdit*>()) field->setMaxLength(kMaxEntryLength);

    // The Load event: the whole file into the table before the window is first shown.
    const LoadReport report = m_store->load();
    const QString path = pathText(m_store->path());
    if (!report.whole()) {
        m_holdsWholeFile = false;
        QString text = tr("The data file %1 could not be read whole:\n\n").arg(path);
        text += problemLines(report.problems);
        text += tr("\nThe records that could be read (%1) are shown. Saving is refused, so "
                   "that the records that were not read are not lost.")
                    .arg(m_store->recordCount());
        m_startupMessage = text;
    } else if (report.missing) {
        m_startupMessage = tr("There is no data file yet. It will be created as\n%1\n"
                              "when you first save your updates.")
                               .arg(path);
    }
}

EditorWindow::~EditorWindow() = default;

void EditorWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_startupMessage.isEmpty()) {
        // After the window is on screen, so that the message has a window to stand over.
        QTimer::singleShot(0, this, &EditorWindow::tellStartupProblems);
    }
}

void EditorWindow::tellStartupProblems() {
    const QString text = std::exchange(m_startupMessage, QString());
    if (!text.isEmpty()) tell(text);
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
}

void EditorWindow::recordEntry() {
    RecordStore::Entry entry;
    for (int column = 0; column < kColumns; ++column) {
        auto bytes = toFileBytes(entryText(column));
        if (!bytes) {
            const char32_t unmappable = bytes.error();
            const QString bad = QString::fromUcs4(&unmappable, 1);
            tell(tr("The record was not entered: %1 contains \"%2\", which the data file "
                    "cannot hold.")
                     .arg(fromView(m_variant.fieldNames[static_cast<std::size_t>(column)]), bad));
            return;
        }
        entry[static_cast<std::size_t>(column)] = std::move(bytes).value();
    }
    if (const auto refused = m_store->append(entry)) {
        const QString reason = fromFileBytes(refused->reason);
        if (refused->column == 0) {
            tell(tr("The record was not entered: %1.").arg(reason));
        } else {
            tell(tr("The record was not entered: %1 %2.")
                     .arg(fromView(
                              m_variant.fieldNames[static_cast<std::size_t>(refused->column - 1)]),
                          reason));
        }
    }
}

void EditorWindow::saveUpdates() {
    if (!m_prompter.askYesNo(this, QStringLiteral("Confirm Saving Request"),
                             QStringLiteral("Are you sure you want to save your updates?"))) {
        return;
    }
    const SaveOutcome outcome = m_store->save();
    const QString path = pathText(m_store->path());
    switch (outcome.status) {
        case SaveStatus::Saved:
        case SaveStatus::SavedNotSynced:
            break;
        case SaveStatus::NotReadWhole:
            tell(tr("The updates were not saved: the data file %1 could not be read whole when "
                    "the program started, and saving now would lose the records that were not "
                    "read. Mend the file and start the program again.")
                     .arg(path));
            return;
        case SaveStatus::ChangedNotWhole:
            tell(tr("The updates were not saved: the data file %1 has been changed by another "
                    "program since it was read here, and it cannot be read whole now:\n\n%2\n"
                    "The records entered are still held; save again once the file is mended.")
                     .arg(path, problemLines(outcome.problems)));
            return;
        case SaveStatus::ChangedTooMany:
            tell(tr("The updates were not saved: the data file %1 has been changed by another "
                    "program since it was read here. It now holds %2 records, and with the %3 "
                    "entered here it would hold more than %4.\n\nThe records entered are still "
                    "held.")
                     .arg(path)
                     .arg(outcome.recordCount)
                     .arg(outcome.entered)
                     .arg(kMaxRecords));
            return;
        case SaveStatus::Failed:
            tell(tr("Saving the updates failed: %1: %2\n\nThe records entered are still held; "
                    "save again once the cause is mended.")
                     .arg(pathText(outcome.error->path), reasonText(*outcome.error)));
            return;
    }
    m_holdsWholeFile = true;
    QStringList told;
    if (outcome.changedOnDisk) {
        told << tr("The data file %1 had been changed by another program since it was read "
                   "here. Its records were kept and the %2 records entered here were added "
                   "after them: it now holds %3 records.")
                    .arg(path)
                    .arg(outcome.entered)
                    .arg(outcome.recordCount);
    }
    if (outcome.status == SaveStatus::SavedNotSynced) {
        told << tr("The records are saved, but they may not be on disk yet: %1: %2")
                    .arg(pathText(outcome.error->path), reasonText(*outcome.error));
    }
    if (m_variant.clearsAfterSave) {
        clearComboItems(m_cmbID);
        for (QLineEdit* box : m_entryBoxes) box->clear();
    }
    if (!told.isEmpty()) tell(told.join(QStringLiteral("\n\n")));
}

void EditorWindow::exitProgram() {
    close();
    m_endProgram();
}

}  // namespace klas
