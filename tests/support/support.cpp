#include "support.h"

namespace support {

jnihost::Library& library() {
    static jnihost::Library loaded;
    return loaded;
}

} // namespace support
