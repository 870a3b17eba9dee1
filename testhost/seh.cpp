// catchStructuredException: a frame that catches any structured exception and
// unwinds the stack to itself, running every unwind handler on the way.
#include "jnihost.h"

namespace jnihost {
namespace {

void callFunction(void* context) { (*static_cast<const std::function<void()>*>(context))(); }

} // namespace
} // namespace jnihost

#if defined(__x86_64__) || defined(__aarch64__)

// seh_x64.S, seh_arm64.S: returns 0 when fn returned, 1 when the handler unwound to it.
extern "C" int jnihostCatchFrame(void (*fn)(void*), void* context, DWORD* code);
extern "C" void jnihostCatchResume();

// The frame's handler in the image's unwind data. EstablisherFrame is the
// frame's stack pointer after its prologue on x86-64, where [frame+32] holds
// where the code goes, and the stack pointer at entry on ARM64, where
// [frame-16] does; ARM64 calls it during the unwind too, which it passes by.
extern "C" EXCEPTION_DISPOSITION jnihostCatchHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                     DISPATCHER_CONTEXT* dispatch) {
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        return ExceptionContinueSearch;
    }
#if defined(__x86_64__)
    constexpr int codeSlot = 32;
#else
    constexpr int codeSlot = -16;
#endif
    DWORD* code = *reinterpret_cast<DWORD**>(static_cast<char*>(frame) + codeSlot);
    *code = record->ExceptionCode;
    RtlUnwindEx(frame, reinterpret_cast<void*>(&jnihostCatchResume), record, reinterpret_cast<void*>(1), context,
                dispatch->HistoryTable);
    return ExceptionContinueSearch;
}

namespace jnihost {
bool catchStructuredException(const std::function<void()>& fn, DWORD* code) {
    DWORD caught = 0;
    bool raised = jnihostCatchFrame(&callFunction, const_cast<std::function<void()>*>(&fn), &caught) != 0;
    if (code != nullptr) {
        *code = caught;
    }
    return raised;
}
} // namespace jnihost

#elif defined(__i386__)

namespace {

struct CatchRecord {
    CatchRecord* next;
    void* handler;
    void* jump[5]; // __builtin_setjmp buffer
    DWORD code;
};

CatchRecord* chainHead() {
    CatchRecord* head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void setChainHead(CatchRecord* head) { __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

extern "C" EXCEPTION_DISPOSITION __cdecl jnihostCatchHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                                             void*) {
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        return ExceptionContinueSearch;
    }
    CatchRecord* catcher = static_cast<CatchRecord*>(frame);
    catcher->code = record->ExceptionCode;
    // Runs the unwind handlers of every record above ours and leaves ours at
    // the head of the chain, as a compiler's __except does.
    RtlUnwind(frame, nullptr, record, nullptr);
    __builtin_longjmp(catcher->jump, 1);
}

} // namespace

namespace jnihost {
bool catchStructuredException(const std::function<void()>& fn, DWORD* code) {
    volatile CatchRecord record;
    CatchRecord* r = const_cast<CatchRecord*>(&record);
    r->handler = reinterpret_cast<void*>(&jnihostCatchHandler);
    r->code = 0;
    bool raised;
    if (__builtin_setjmp(r->jump) == 0) {
        r->next = chainHead();
        setChainHead(r);
        callFunction(const_cast<std::function<void()>*>(&fn));
        raised = false;
    } else {
        raised = true;
    }
    setChainHead(r->next);
    if (code != nullptr) {
        *code = r->code;
    }
    return raised;
}
} // namespace jnihost

#else
#error "the host runs on x86-64, x86 and ARM64 only"
#endif
