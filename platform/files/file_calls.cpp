/*
 * One pointer for the whole program selects the calls in use. Overrides nest: each guard puts back
 * what it found, so they must end in reverse order.
 */
#include "platform/files/file_calls_override.h"

namespace klas {

namespace {

const FileCalls* g_calls = nullptr;  // the system's

}  // namespace

const FileCalls& fileCalls() { return g_calls != nullptr ? *g_calls : systemFileCalls(); }

FileCallsOverride::FileCallsOverride(const FileCalls& calls) : m_previous(g_calls) {
    g_calls = &calls;
}
FileCallsOverride::~FileCallsOverride() { g_calls = m_previous; }

}  // namespace klas
