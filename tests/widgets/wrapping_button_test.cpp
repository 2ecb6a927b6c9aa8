// Enter on a wrapping button, as each platform delivers its key events: a press, a key held
// down, and a press the toolkit takes for a repeat of one whose release it never saw.
#include "widgets/wrapping_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

namespace klas {
namespace {

struct Key {
    QEvent::Type type;
    bool repeat;
};
constexpr Key kPress{QEvent::KeyPress, false}, kRelease{QEvent::KeyRelease, false},
    kRepeatPress{QEvent::KeyPress, true}, kRepeatRelease{QEvent::KeyRelease, true};

TEST(WrappingButton, EnterPressesItOncePerPress) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
        int clicks;
    };
    const Case cases[] = {
        {"a press", {kPress, kRelease}, 1},
        {"two presses", {kPress, kRelease, kPress, kRelease}, 2},
        {"held down, as X11 repeats", {kPress, kRepeatRelease, kRepeatPress, kRepeatRelease,
                                       kRepeatPress, kRelease}, 1},
        {"held down, as Windows repeats", {kPress, kRepeatPress, kRepeatPress, kRelease}, 1},
        // Wine: the release of the Enter that closed a message box reached no window.
        {"a press taken for a repeat", {kRepeatRelease, kRepeatPress, kRelease}, 1},
        {"then a press as usual", {kRepeatPress, kRelease, kPress, kRelease}, 2},
        {"held since before the button had the focus",
         {kRepeatPress, kRepeatPress, kRepeatPress, kRelease}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WrappingButton button(QStringLiteral("Save Updates"));
        int clicks = 0;
        QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
        for (const Key& key : c.keys) {
            QKeyEvent event(key.type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                            key.repeat);
            QCoreApplication::sendEvent(&button, &event);
        }
        EXPECT_EQ(clicks, c.clicks);
    }
}

}  // namespace
}  // namespace klas

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
