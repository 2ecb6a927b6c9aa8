#include "editor/editor_variant.h"

#include "records/marks_file.h"
#include "records/record_store.h"
#include "records/register_file.h"

namespace klas {

namespace {

using K = ControlKind;

constexpr ControlSpec kRegisterLayout[] = {
    {"cmbID", K::ComboBox, "", 3600, 2520, 1215, 315, 0, "lblClassID"},
    {"txtFN", K::TextBox, "", 1680, 3960, 1815, 495, 1, "lstFN"},
    {"lstClassInfo", K::ListBox, "", 2760, 720, 3375, 1230, 2, {}, "Class Info"},
    {"cmdShowClassInfo", K::Button, "Show Class Info && Update Combo Box", 840, 1080, 1695, 495, 3},
    {"lstFN", K::Label, "Family Name:", 480, 3960, 1095, 375, 4},
    {"txtGN", K::TextBox, "", 5520, 3960, 1815, 495, 5, "lblGN"},
    {"lblGN", K::Label, "Given Name:", 4200, 3960, 1095, 375, 6},
    {"cmdExit", K::Button, "Exit", 6960, 6600, 735, 495, 7},
    {"cmdRecordEntry", K::Button, "Record Entry", 2760, 5640, 2535, 495, 8},
    {"txtMarks", K::TextBox, "", 4080, 4800, 1815, 495, 9, "lblMarks"},
    {"lblMarks", K::Label, "Total Marks:", 2640, 4920, 1095, 375, 10},
    {"lblClassID", K::Label, "List of IDs in Class", 3480, 2160, 1455, 255, 11},
    {"cmdSave", K::Button, "Save Updates", 3360, 6360, 1335, 495, 12},
};

constexpr ControlSpec kMarksLayout[] = {
    {"cmbID", K::ComboBox, "", 5160, 2760, 1215, 315, 0, "lblClassID"},
    {"txtAsg1", K::TextBox, "", 1920, 3000, 1815, 495, 1, "lstAsg1"},
    {"lstClassInfo", K::ListBox, "", 2760, 720, 3375, 1230, 2, {}, "Class Info"},
    {"cmdShowClassInfo", K::Button, "Show Class Info && Update Combo Box", 840, 1080, 1695, 495, 3},
    {"lstAsg1", K::Label, "Assignment  # 1:", 480, 3120, 1335, 375, 4},
    {"txtAsg2", K::TextBox, "", 1920, 3840, 1815, 495, 5, "lblAsg2"},
    {"lblAsg2", K::Label, "Assignment  # 2:", 360, 3840, 1335, 375, 6},
    {"cmdExit", K::Button, "Exit", 6960, 6600, 735, 495, 7},
    {"cmdRecordEntry", K::Button, "Record Entry", 2760, 5640, 2535, 495, 8},
    {"txtAsg3", K::TextBox, "", 1920, 4680, 1815, 495, 9, "lblAsg3"},
    {"lblAsg3", K::Label, "Assignment  # 3:", 480, 4800, 1335, 375, 10},
    {"lblClassID", K::Label, "List of IDs in Class", 5040, 2400, 1455, 255, 11},
    {"cmdSave", K::Button, "Save Updates", 3360, 6360, 1335, 495, 12},
};

constexpr std::array<std::string_view, kColumns> kRegisterFields = {"cmbID", "txtFN", "txtGN",
                                                                    "txtMarks"};
constexpr std::array<std::string_view, kColumns> kMarksFields = {"cmbID", "txtAsg1", "txtAsg2",
                                                                 "txtAsg3"};

// What the window's code looks up in a table: the ID box, the entry boxes, the list and the
// four buttons.
constexpr bool fitsTheWindow(std::span<const ControlSpec> layout,
                             const std::array<std::string_view, kColumns>& fields) {
    if (!isValidLayout(layout) || !hasControl(layout, fields[0], K::ComboBox)) return false;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        if (!hasControl(layout, fields[i], K::TextBox)) return false;
    }
    for (const std::string_view button :
         {"cmdShowClassInfo", "cmdRecordEntry", "cmdSave", "cmdExit"}) {
        if (!hasControl(layout, button, K::Button)) return false;
    }
    return hasControl(layout, "lstClassInfo", K::ListBox);
}
static_assert(fitsTheWindow(kRegisterLayout, kRegisterFields));
static_assert(fitsTheWindow(kMarksLayout, kMarksFields));

template <class Module>
std::unique_ptr<RecordStore> makeStore(const std::locale& loc,
                                       const std::filesystem::path& dataFolder) {
    return std::make_unique<FileRecordStore<Module>>(loc, dataFolder / Module::kFileName);
}

}  // namespace

const EditorVariant kRegisterEditor{
    "frmQuorvel1",
    "Quorvel 1",
    kRegisterLayout,
    kRegisterFields,
    {"The ID", "The family name", "The given name", "The total marks"},
    false,
    false,
    &makeStore<RegisterFile>,
};

const EditorVariant kMarksEditor{
    "frmQuorvel2",
    "Quorvel 2",
    kMarksLayout,
    kMarksFields,
    {"The ID", "The mark of assignment 1", "The mark of assignment 2", "The mark of assignment 3"},
    true,
    true,
    &makeStore<MarksFile>,
};

}  // namespace klas
