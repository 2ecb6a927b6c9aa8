#pragma once

#include <QFont>
#include <QHash>
#include <QString>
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

// The font the layouts were made for: an 8-point sans-serif.
QFont windowFont();

// The controls of one window by name.
using Controls = QHash<QString, QWidget*>;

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
