// The checks that stop a wrong layout table at compile time, and a wrong lookup at once.
#include "widgets/control_layout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

namespace klas {
namespace {

using K = ControlKind;

constexpr ControlSpec kGood[] = {
    {"txtA", K::TextBox, "", 0, 0, 10, 10, 1, "lblA"},
    {"lblA", K::Label, "A:", 0, 0, 10, 10, 2},
    {"cmdGo", K::Button, "Go", 0, 0, 10, 10, 0},
};
static_assert(isValidLayout(kGood));
static_assert(hasControl(kGood, "cmdGo", K::Button) && !hasControl(kGood, "cmdGo", K::Label) &&
              !hasControl(kGood, "cmdStop", K::Button));

constexpr ControlSpec kSameName[] = {
    {"cmdGo", K::Button, "Go", 0, 0, 10, 10, 0},
    {"cmdGo", K::Button, "Again", 0, 0, 10, 10, 1},
};
constexpr ControlSpec kTabIndexTwice[] = {
    {"cmdGo", K::Button, "Go", 0, 0, 10, 10, 0},
    {"cmdStop", K::Button, "Stop", 0, 0, 10, 10, 0},
};
constexpr ControlSpec kTabIndexPastTheEnd[] = {
    {"cmdGo", K::Button, "Go", 0, 0, 10, 10, 0},
    {"cmdStop", K::Button, "Stop", 0, 0, 10, 10, 2},
};
constexpr ControlSpec kButtonWithoutCaption[] = {{"cmdGo", K::Button, "", 0, 0, 10, 10, 0}};
constexpr ControlSpec kCaptionOnATextBox[] = {{"txtA", K::TextBox, "A", 0, 0, 10, 10, 0}};
constexpr ControlSpec kLabelThatIsNot[] = {
    {"txtA", K::TextBox, "", 0, 0, 10, 10, 0, "cmdGo"},
    {"cmdGo", K::Button, "Go", 0, 0, 10, 10, 1},
};
static_assert(!isValidLayout(kSameName));
static_assert(!isValidLayout(kTabIndexTwice));
static_assert(!isValidLayout(kTabIndexPastTheEnd));
static_assert(!isValidLayout(kButtonWithoutCaption));
static_assert(!isValidLayout(kCaptionOnATextBox));
static_assert(!isValidLayout(kLabelThatIsNot));

// Builds a window from kGood and asks for its text box as a button.
void lookUpATextBoxAsAButton() {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QWidget window;
    const Controls controls = buildWindow(&window, "frmTest", "Test", 150, 150, kGood);
    if (findControl<QLineEdit>(controls, "txtA") == nullptr) return;  // found as what it is
    findControl<QPushButton>(controls, "txtA");
}

TEST(ControlLayout, ALookupOfAControlTheWindowHasNotStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(lookUpATextBoxAsAButton(), "no control txtA");
}

}  // namespace
}  // namespace klas
