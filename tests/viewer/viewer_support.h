#pragma once

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>

#include "tests/support/recording_prompter.h"
#include "tests/support/temp_home.h"
#include "viewer/viewer_window.h"

namespace klas::test {

// The viewer's window in a fresh HOME, over a register with the given bytes if any.
struct Viewer {
    TempHome home;
    RecordingPrompter prompter;
    std::unique_ptr<ViewerWindow> window;
    QList<int> ends;  // the statuses the program was ended with

    explicit Viewer(std::optional<std::string> bytes = std::nullopt, bool create = true) {
        if (bytes) writeBytes(home.path() / "klas318" / "k318_info.dat", *bytes);
        if (create) open();
    }
    void open() {
        window = std::make_unique<ViewerWindow>(prompter, home.dataFolder());
        window->setProgramEnd([this](int status) { ends << status; });
    }
    void display() {
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cmdDisplayClassInfo")),
                          Qt::LeftButton);
    }
    QStringList lines() const {
        QStringList out;
        auto* list = window->findChild<QListWidget*>(QStringLiteral("lstClassInfo"));
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    QStringList ids() const {
        QStringList out;
        auto* combo = window->findChild<QComboBox*>(QStringLiteral("cmbIDList"));
        for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
        return out;
    }
};

}  // namespace klas::test
