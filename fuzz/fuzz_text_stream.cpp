// The viewer's line reader: the lines, put back together with their line ends, are the file's
// bytes.
#include <string>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "platform/files/file_system_object.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The stream is what is fuzzed, so it opens the input's own path, not the register's.
    const auto& path = klas::fuzz::inputFile(data, size);
    klas::FileSystemObject fso;
    auto stream = fso.GetFile(path.string()).OpenAsTextStream(1 << 20);
    klas::fuzz::require(stream.ok(), "the input opens");

    // Reference: split on CR LF, LF or CR.
    std::vector<std::string> expected;
    std::string current;
    bool pending = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        pending = true;
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            expected.push_back(current);
            current.clear();
            pending = false;
        } else {
            current += bytes[i];
        }
    }
    if (pending) expected.push_back(current);

    std::size_t n = 0;
    while (!stream.value()->AtEndOfStream()) {
        auto line = stream.value()->ReadLine();
        klas::fuzz::require(line.ok(), "a line reads before the end");
        klas::fuzz::require(n < expected.size(), "no more lines than the file has");
        klas::fuzz::require(*line == expected[n], "the line is as stored");
        ++n;
    }
    klas::fuzz::require(n == expected.size(), "every line is read");
    return 0;
}
