#pragma once

// Driving an editor window in tests and tools: its entry fields and buttons, and a window in a
// fresh HOME with its data file, as the window tests use it.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/editor_window.h"
#include "tests/support/recording_prompter.h"
#include "tests/support/temp_home.h"

namespace klas::test {

inline QString qs(std::string_view s) { return fromView(s); }

// Clicks the button NAME of WINDOW with the mouse.
inline void clickButton(QWidget& window, const char* name) {
    QTest::mouseClick(window.findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
}

// Puts TEXTS into the entry fields of an editor WINDOW of VARIANT, in column order, as a
// paste would (the fixture below types them key by key).
inline void setEntryTexts(QWidget& window, const EditorVariant& variant, const QStringList& texts) {
    window.findChild<QComboBox*>(qs(variant.entryFields[0]))->setEditText(texts.value(0));
    for (std::size_t i = 1; i < variant.entryFields.size(); ++i) {
        window.findChild<QLineEdit*>(qs(variant.entryFields[i]))
            ->setText(texts.value(static_cast<qsizetype>(i)));
    }
}

// Enters the record TEXTS in an editor WINDOW of VARIANT: the fields, then Record Entry.
inline void enterRecord(QWidget& window, const EditorVariant& variant, const QStringList& texts) {
    setEntryTexts(window, variant, texts);
    clickButton(window, "cmdRecordEntry");
}

// One editor window in a fresh HOME, optionally over a data file with the given bytes.
struct Editor {
    test::TempHome home;
    test::RecordingPrompter prompter;
    const EditorVariant& variant;
    std::filesystem::path file;
    std::unique_ptr<EditorWindow> window;
    int programEnds = 0;

    // BESIDE: files written next to the data file first, by name and bytes; ANSWERS: to the
    // questions the window asks, from its start on.
    explicit Editor(const EditorVariant& v, std::optional<std::string> bytes = std::nullopt,
                    const std::vector<std::pair<std::string, std::string>>& beside = {},
                    const QList<bool>& answers = {})
        : variant(v),
          file(home.path() / "klas318" /
               (&v == &kRegisterEditor ? "k318_info.dat" : "k318_assg_info.dat")) {
        prompter.answers = answers;
        if (bytes) test::writeBytes(file, *bytes);
        for (const auto& [name, content] : beside)
            test::writeBytes(file.parent_path() / name, content);
        window =
            std::make_unique<EditorWindow>(v, prompter, std::locale::classic(), home.dataFolder());
        window->setProgramEnd([this] { ++programEnds; });
        window->show();
        // Fails the test loudly: a fixture cannot return a test failure from its constructor.
        if (!QTest::qWaitForWindowExposed(window.get())) {
            throw std::runtime_error("the editor window was never shown");
        }
        QCoreApplication::processEvents();
    }

    template <class T = QWidget>
    T* control(const QString& name) const {
        T* w = window->findChild<T*>(name);
        if (w == nullptr) qFatal("no control %s", qPrintable(name));
        return w;
    }
    QComboBox* cmbID() const { return control<QComboBox>(QStringLiteral("cmbID")); }

    void click(const char* button) { clickButton(*window, button); }
    void setField(int column, const QString& text) {
        const QString name = qs(variant.entryFields[std::size_t(column)]);
        QLineEdit* edit = column == 0 ? cmbID()->lineEdit() : control<QLineEdit>(name);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // As typed on a keyboard, accented and other letters included.
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    void enter(const QStringList& fields) {
        for (int i = 0; i < fields.size(); ++i) setField(i, fields[i]);
        click("cmdRecordEntry");
    }
    QStringList fieldTexts() const {
        QStringList texts{cmbID()->currentText()};
        for (std::size_t i = 1; i < 4; ++i) {
            texts << control<QLineEdit>(qs(variant.entryFields[i]))->text();
        }
        return texts;
    }
    QStringList listLines() const {
        QStringList lines;
        auto* list = control<QListWidget>(QStringLiteral("lstClassInfo"));
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
        return lines;
    }
    QStringList idItems() const {
        QStringList items;
        for (int i = 0; i < cmbID()->count(); ++i) items << cmbID()->itemText(i);
        return items;
    }
    std::string bytes() const { return test::fileBytes(file); }
};

inline const EditorVariant* variantNamed(const QString& name) {
    return name == QLatin1String("register") ? &kRegisterEditor : &kMarksEditor;
}

}  // namespace klas::test
