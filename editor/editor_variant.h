#pragma once

#include <array>
#include <filesystem>
#include <locale>
#include <memory>
#include <span>
#include <string_view>

#include "records/record_table.h"
#include "widgets/control_layout.h"

namespace klas {

class RecordStore;

// Everything in which the register editor and the marks editor differ.
struct EditorVariant {
    std::string_view windowName;  // objectName of the window
    std::string_view caption;
    std::span<const ControlSpec> layout;
    std::array<std::string_view, kColumns> entryFields;  // control names, in column order
    std::array<std::string_view, kColumns> fieldNames;   // how messages name those fields
    bool clearsAfterSave;  // empty the ID list and the entry boxes after a save
    bool wholeMarks;       // the file keeps whole marks: one typed with a fraction is rounded
    // The store of the variant's file in DATAFOLDER.
    std::unique_ptr<RecordStore> (*makeStore)(const std::locale& loc,
                                              const std::filesystem::path& dataFolder);
};

// Both editor windows' client area, in twips.
inline constexpr int kEditorWidth = 8160;
inline constexpr int kEditorHeight = 7425;

extern const EditorVariant kRegisterEditor;  // Quorvel1 over the register
extern const EditorVariant kMarksEditor;     // Quorvel2 over the marks

}  // namespace klas
