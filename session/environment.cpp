// Environment: one variable of the running process, as it is at the call.
#include "bridge/bridge.h"
#include "bridge/owner.h"
#include "com_orvi_nalt_pemra_common_win32_Environment.h"

namespace orviwin {
namespace {

// Values of up to 4095 characters come back from the first call.
constexpr DWORD valueBufferSize = 4096;
// Longer values are asked for again with the size the system reported; a few
// more tries cover a value that another thread lengthens in between.
constexpr int longValueAttempts = 4;

// The variable's value: in `shortValue` when it fits there, else in
// `longValue`; null when it is not set, is empty or cannot be read whole.
const Text* readVariable(const Text* name, Text (&shortValue)[valueBufferSize], MallocBuffer& longValue) {
    DWORD length = GetEnvironmentVariable(name, shortValue, valueBufferSize);
    if (length < valueBufferSize) {
        // 0: not set, or set to the empty value.
        return length == 0 ? nullptr : shortValue;
    }
    // Too long for the buffer: the count is the size needed, and the buffer
    // holds nothing usable.
    DWORD size = length;
    for (int attempt = 0; attempt < longValueAttempts; ++attempt) {
        if (!allocate(longValue, size * sizeof(Text))) {
            return nullptr;
        }
        length = GetEnvironmentVariable(name, textIn(longValue.get()), size);
        if (length < size) {
            return length == 0 ? nullptr : textIn(longValue.get());
        }
        size = length > size ? length : size * 2;
    }
    return nullptr;
}

} // namespace
} // namespace orviwin

using namespace orviwin;

JNIEXPORT jstring JNICALL Java_com_orvi_nalt_pemra_common_win32_Environment_getEnvironmentVariable(JNIEnv* env, jclass,
                                                                                                    jstring name) {
    PinnedString pinnedName(env);
    if (!pinnedName.pin(name)) {
        return nullptr;
    }
    // 1. Read the value; a name the system would read cut short could find
    // another variable, so it finds none.
    Text shortValue[valueBufferSize];
    MallocBuffer longValue;
    const Text* value =
        fitsSystemString(pinnedName.get()) ? readVariable(pinnedName.get(), shortValue, longValue) : nullptr;
    // 2. Give the name back before the result is made.
    pinnedName.release();
    return value != nullptr ? newJavaString(env, value) : nullptr;
}
