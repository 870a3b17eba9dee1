#include "support.h"

namespace support {

const char* const registryExceptionClass = "com/orvi/nalt/pemra/common/win32/RegistryException";

jnihost::Library& library() {
    static jnihost::Library loaded;
    return loaded;
}

const exports::Natives& natives() {
    static std::vector<std::string> missing;
    static const exports::Natives found = exports::find(library(), &missing);
    EXPECT_TRUE(missing.empty()) << "not exported:\n" << joined(missing);
    return found;
}

} // namespace support
