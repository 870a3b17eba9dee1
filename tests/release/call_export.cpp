// Loads the DLL at the path given and calls one export through it: whether
// HKEY_CURRENT_USER\Software exists (it does) and whether a made-up key does.
#include "jnihost.h"

#include "com_orvi_nalt_pemra_common_win32_Registry.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    // A wrong argument count exits with 2, so a caller can tell misuse from a failed check, which
    // exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: call_export DLL\n");
        return 2;
    }
    jnihost::Library library(argv[1]);
    if (library.handle() == nullptr) {
        std::printf("%s does not load: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    // Taking the function type from the generated header ties the pointer's signature to the
    // declaration, so the two cannot drift apart.
    auto keyExists = library.find<decltype(Java_com_orvi_nalt_pemra_common_win32_Registry_keyExists)>(
        "com/orvi/nalt/pemra/common/win32/Registry", "keyExists", 16);
    if (keyExists == nullptr) {
        std::printf("%s has no keyExists export\n", argv[1]);
        return 1;
    }
    jnihost::Env host;
    // The root key travels as a signed 32-bit value: 0x80000001 does not fit a positive jint and
    // becomes -2147483647.
    const jint currentUser = static_cast<jint>(0x80000001);
    auto exists = [&](const char* path) {
        jstring jpath = host.string(std::string(path));
        return host.call([&] { return keyExists(host.env(), host.declaringClass(), currentUser, jpath); }) != JNI_FALSE;
    };
    const bool software = exists("Software");
    const bool madeUp = exists("Software\\orviwin-call-export-no-such-key");
    std::printf("keyExists: Software %d, a made-up key %d\n", software, madeUp);
    // Both answers must be right, since an export that returned one constant would pass either
    // check alone; a recorded host violation also fails the run.
    return software && !madeUp && host.violations().empty() ? 0 : 1;
}
