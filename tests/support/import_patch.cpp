#include "import_patch.h"

#include "import_slot.h"
#include "support.h"

namespace support {

ImportPatch::ImportPatch(const char* dll, const char* function, void* standIn)
    : ImportPatch(library().handle(), dll, function, standIn) {}

ImportPatch::ImportPatch(HMODULE module, const char* dll, const char* function, void* standIn)
    : slot_(supportImportSlot(module, dll, function)) {
    EXPECT_NE(slot_, nullptr) << "the module imports no " << dll << "!" << function;
    if (slot_ != nullptr) {
        original_ = supportExchangeSlot(slot_, standIn);
    }
}

ImportPatch::~ImportPatch() {
    if (slot_ != nullptr) {
        supportExchangeSlot(slot_, original_);
    }
}

} // namespace support
