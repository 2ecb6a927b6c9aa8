#pragma once

namespace klas::test {

// The exit status of a test program some of whose cases were skipped (they want root, or a
// tool) and none failed: CTest reports it as skipped (SKIP_RETURN_CODE), never as passed.
inline constexpr int kSkippedStatus = 77;

}  // namespace klas::test
