#pragma once

#include <array>
#include <concepts>
#include <filesystem>
#include <locale>
#include <memory>
#include <optional>
#include <string>

#include "records/load_report.h"
#include "records/record_table.h"

namespace klas {

// One of the data files' formats together with a table in it: what the record store needs
// to read, merge and write records without knowing their element type. Texts are bytes in
// the files' code page.
class RecordCodec {
public:
    using Entry = std::array<std::string, kColumns>;

    virtual ~RecordCodec() = default;

    // A table of the same format and locale, with no records.
    virtual std::unique_ptr<RecordCodec> empty() const = 0;

    // The largest file the format can write.
    virtual std::size_t maxFileBytes() const = 0;

    // Reads BYTES, the file at PATH, into this table, which must be empty; what a save would
    // not give back is reported.
    [[nodiscard]] virtual LoadReport parse(const std::filesystem::path& path,
                                           std::string bytes) = 0;

    // The file's bytes for all records of the table.
    virtual std::string fileBytes() const = 0;

    virtual int recordCount() const = 0;

    // True when record ROW here and record OTHERROW of OTHER (of the same format) are equal.
    virtual bool sameRecord(int row, const RecordCodec& other, int otherRow) const = 0;

    // Appends record ROW of OTHER (of the same format); TableFull when the table is full.
    [[nodiscard]] virtual std::optional<Problem> appendRecordOf(const RecordCodec& other,
                                                                int row) = 0;

    // The list box's and the ID list's texts of ROW.
    virtual std::string displayText(int row) const = 0;
    virtual std::string idText(int row) const = 0;

    // Converts ENTRY to a record and appends it; the Problem when it cannot, the table unchanged.
    [[nodiscard]] virtual std::optional<Problem> appendEntry(const Entry& entry) = 0;
};

// What a file module (RegisterFile, MarksFile) offers: its file's place and size bound, the
// parse of its bytes, its bytes for a table, and the texts and rows the editor window shows
// and builds.
template <class M>
concept FileModule = requires(const std::filesystem::path& path, std::string bytes,
                              typename M::Table& table, const typename M::Table& stored,
                              const typename M::Entry& entry, int row, const std::locale& loc) {
    requires std::same_as<typename M::Entry, RecordCodec::Entry>;
    { M::kFileName } -> std::convertible_to<std::string_view>;
    { M::kMaxFileBytes } -> std::convertible_to<std::size_t>;
    { M::parse(path, std::move(bytes), table, loc) } -> std::same_as<LoadReport>;
    { M::fileBytes(stored) } -> std::same_as<std::string>;
    { M::displayText(stored, row) } -> std::same_as<std::string>;
    { M::idText(stored, row) } -> std::same_as<std::string>;
    { M::rowFromEntry(entry, loc) } -> std::same_as<Result<typename M::Table::Row>>;
};

// The codec of file module M, its table read and written with the user's locale LOC.
template <FileModule M>
class ModuleCodec final : public RecordCodec {
public:
    explicit ModuleCodec(std::locale loc) : m_locale(std::move(loc)) {}

    std::unique_ptr<RecordCodec> empty() const override {
        return std::make_unique<ModuleCodec>(m_locale);
    }
    std::size_t maxFileBytes() const override { return M::kMaxFileBytes; }
    LoadReport parse(const std::filesystem::path& path, std::string bytes) override {
        return M::parse(path, std::move(bytes), m_table, m_locale);
    }
    std::string fileBytes() const override { return M::fileBytes(m_table); }
    int recordCount() const override { return m_table.recordCount(); }
    bool sameRecord(int row, const RecordCodec& other, int otherRow) const override {
        const auto& theirs = static_cast<const ModuleCodec&>(other).m_table;
        for (int column = 1; column <= kColumns; ++column) {
            if (m_table.at(row, column) != theirs.at(otherRow, column)) return false;
        }
        return true;
    }
    std::optional<Problem> appendRecordOf(const RecordCodec& other, int row) override {
        const auto& theirs = static_cast<const ModuleCodec&>(other).m_table;
        typename M::Table::Row values;
        for (int column = 1; column <= kColumns; ++column) {
            values[static_cast<std::size_t>(column - 1)] = theirs.at(row, column);
        }
        return m_table.append(std::move(values));
    }
    std::string displayText(int row) const override { return M::displayText(m_table, row); }
    std::string idText(int row) const override { return M::idText(m_table, row); }
    std::optional<Problem> appendEntry(const Entry& entry) override {
        auto row = M::rowFromEntry(entry, m_locale);
        if (!row) return row.error();
        return m_table.append(*row);
    }

private:
    std::locale m_locale;
    typename M::Table m_table;
};

}  // namespace klas
