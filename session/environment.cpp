// Environment: one variable of the running process, as it is at the call.
#include "bridge/bridge.h"
#include "bridge/owner.h"
#include "com_orvi_nalt_pemra_common_win32_Environment.h"

namespace orviwin {
namespace {

// Values of up to 4095 bytes come back from the first call.
constexpr DWORD valueBufferSize = 4096;
// Longer values are asked for again with the size the system reported; a few
// more tries cover a value that another thread lengthens in between.
constexpr int longValueAttempts = 4;

} // namespace
} // namespace orviwin

using namespace orviwin;

JNIEXPORT jstring JNICALL Java_com_orvi_nalt_pemra_common_win32_Environment_getEnvironmentVariable(JNIEnv* env, jclass,
                                                                                                    jstring name) {
    PinnedString pinnedName(env);
    if (!pinnedName.pin(name)) {
        return nullptr;
    }
    // A name the system would read cut short could find another variable.
    if (!fitsSystemString(pinnedName.get())) {
        pinnedName.release();
        return nullptr;
    }
    char value[valueBufferSize];
    DWORD length = GetEnvironmentVariableA(pinnedName.get(), value, valueBufferSize);
    if (length < valueBufferSize) {
        pinnedName.release();
        // 0: not set, or set to the empty value.
        return length == 0 ? nullptr : env->NewStringUTF(value);
    }
    // Too long for the buffer: the count is the size needed, and the buffer holds
    // nothing usable.
    Block longValue;
    DWORD size = length;
    for (int attempt = 0; attempt < longValueAttempts; ++attempt) {
        if (!allocate(longValue, size)) {
            break;
        }
        length = GetEnvironmentVariableA(pinnedName.get(), longValue.get(), size);
        if (length < size) {
            pinnedName.release();
            return length == 0 ? nullptr : env->NewStringUTF(longValue.get());
        }
        size = length > size ? length : size * 2;
    }
    pinnedName.release();
    return nullptr;
}
