#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <QWidget>
#include <span>
#include <string_view>

class QComboBox;
class QWidget;

namespace klas {

enum class ControlKind { ComboBox, TextBox, ListBox, Button, Label };

// One control of a window as the layout tables give it; positions and sizes in twips.
struct ControlSpec {
    std::string_view name;  // the objectName, e.g. "cmdSave"
    ControlKind kind;
    std::string_view caption;  // as shown ("&&" shows one "&"); initial text of a combo box
    int left, top, width, height;
    int tabIndex;
    std::string_view labelledBy = {};      // the label whose caption names this entry field
    std::string_view accessibleName = {};  // what a screen reader calls a control with no label
    bool readable = false;  // a label that Tab reaches, its text selectable by keyboard
};

// Windows of this suite were laid out at 15 twips to a pixel (96 dots per inch).
inline constexpr int kTwipsPerPixel = 15;
constexpr int twipsToPixels(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

// The font the layouts were made for: an 8-point sans-serif, a Windows dialog's.
QFont windowFont();

// True when LAYOUT can be built as it stands: names unique, tab indexes 0 to n-1 each once,
// a caption on every button and none on text and list boxes, and each entry field's label a
// label of the same table. Checked at compile time for every table.
constexpr bool isValidLayout(std::span<const ControlSpec> layout) {
    const std::size_t n = layout.size();
    for (std::size_t i = 0; i < n; ++i) {
        const ControlSpec& item = layout[i];
        if (item.name.empty() || item.tabIndex < 0 ||
            static_cast<std::size_t>(item.tabIndex) >= n) {
            return false;
        }
        if (item.kind == ControlKind::Button && item.caption.empty()) return false;
        if ((item.kind == ControlKind::TextBox || item.kind == ControlKind::ListBox) &&
            !item.caption.empty()) {
            return false;
        }
        if (item.readable && item.kind != ControlKind::Label) return false;
        bool labelFound = item.labelledBy.empty();
        for (std::size_t j = 0; j < n; ++j) {
            if (j != i && (layout[j].name == item.name || layout[j].tabIndex == item.tabIndex)) {
                return false;
            }
            if (layout[j].name == item.labelledBy && layout[j].kind == ControlKind::Label) {
                labelFound = true;
            }
        }
        if (!labelFound) return false;
    }
    return true;
}

// True when LAYOUT has a control named NAME of kind KIND.
constexpr bool hasControl(std::span<const ControlSpec> layout, std::string_view name,
                          ControlKind kind) {
    for (const ControlSpec& item : layout) {
        if (item.name == name) return item.kind == kind;
    }
    return false;
}

// A text of this program's own (a name, caption or message part written in its source, in
// UTF-8) as Qt text. File bytes cross elsewhere, in file_text.h.
inline QString fromView(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The controls of one window by name.
using Controls = QHash<QString, QWidget*>;

// The control NAME of CONTROLS as a T. A name the layout does not have, or a control of
// another kind, is a programming error: the program stops with a message rather than run
// with a dead control.
template <class T>
T* findControl(const Controls& controls, std::string_view name) {
    const QString key = fromView(name);
    T* control = qobject_cast<T*>(controls.value(key));
    if (control == nullptr) {
        qFatal("The window has no control %s of the kind its code expects", qPrintable(key));
    }
    return control;
}

// Gives WINDOW its font, its fixed client size (in twips) and the controls of LAYOUT: object
// names, geometry, captions, the accessible names of entry fields (their label's caption)
// and the tab order by rising tab index, labels skipped unless readable. Focus starts on tab
// index 0.
Controls buildWindow(QWidget* window, std::string_view objectName, std::string_view caption,
                     int clientWidth, int clientHeight, std::span<const ControlSpec> layout);

// Adds ITEM to the end of COMBO's list. The edit text stays as it is: Qt would otherwise
// show the first item added to an empty list.
void appendComboItem(QComboBox* combo, const QString& item);

// Empties COMBO's list; the edit text stays as it is.
void clearComboItems(QComboBox* combo);

// The caption as shown: "&&" stands for one "&".
QString shownCaption(std::string_view caption);

}  // namespace klas
