#pragma once

#include <array>
#include <filesystem>
#include <locale>
#include <memory>
#include <optional>
#include <string>

#include "load_report.h"
#include "record_table.h"

namespace klas {

// An editor's table together with the file module that reads and writes it, whatever the
// table's element type. Texts are bytes in the files' code page.
class RecordStore {
public:
    using Entry = std::array<std::string, kColumns>;

    virtual ~RecordStore() = default;
    virtual const std::filesystem::path& path() const = 0;
    virtual LoadReport load() = 0;
    virtual std::optional<Error> save() const = 0;
    virtual int recordCount() const = 0;
    virtual std::string displayText(int row) const = 0;
    virtual std::string idText(int row) const = 0;
    // Converts ENTRY to a row and appends it; the reason when it cannot, the table unchanged.
    virtual std::optional<EntryError> append(const Entry& entry) = 0;
};

// The store over one file module (RegisterFile or MarksFile), on the module's own file.
template <class Module>
class FileRecordStore final : public RecordStore {
public:
    explicit FileRecordStore(std::locale loc)
        : m_locale(std::move(loc)), m_path(Module::defaultPath()) {}

    const std::filesystem::path& path() const override { return m_path; }
    LoadReport load() override { return Module::load(m_path, m_table, m_locale); }
    std::optional<Error> save() const override { return Module::save(m_path, m_table); }
    int recordCount() const override { return m_table.recordCount(); }
    std::string displayText(int row) const override { return Module::displayText(m_table, row); }
    std::string idText(int row) const override { return Module::idText(m_table, row); }

    std::optional<EntryError> append(const Entry& entry) override {
        auto row = Module::rowFromEntry(entry, m_locale);
        if (!row) return row.error();
        if (auto full = m_table.append(*row)) return EntryError{0, std::move(*full)};
        return std::nullopt;
    }

private:
    std::locale m_locale;
    std::filesystem::path m_path;
    typename Module::Table m_table;
};

}  // namespace klas
