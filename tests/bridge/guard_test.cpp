// The release guard: its release step runs exactly once, on the normal way out
// and when a structured exception unwinds the guarded stretch.
#include "bridge/bridge.h"
#include "bridge/guard.h"
#include "support.h"

#include <gtest/gtest.h>

extern "C" EXCEPTION_DISPOSITION __cdecl orviwinGuardUnwind(EXCEPTION_RECORD*, void*, CONTEXT*, void*);

namespace {

constexpr DWORD testCode = 0xE0C0FFEE;

struct GuardedPin {
    jnihost::Env host;
    jstring name = host.string("guarded");
    int releases = 0;

    // Pins inside the stretch, then ends it as `ending` says.
    void run(int ending) {
        orviwin::PinnedString pinned(host.env());
        orviwin::guarded(
            [&] {
                if (!pinned.pin(name)) {
                    return;
                }
                if (ending == 1) {
                    return; // an answer from inside the stretch
                }
                if (ending == 2) {
                    RaiseException(testCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
                }
            },
            [&] {
                ++releases;
                pinned.release();
            });
    }
};

TEST(ReleaseGuard, RunsOnceOnEveryWayOut) {
    for (int ending : {0, 1}) {
        GuardedPin fixture;
        fixture.host.call([&] { fixture.run(ending); });
        EXPECT_EQ(fixture.releases, 1) << "ending " << ending;
        EXPECT_JNI_CLEAN(fixture.host);
    }
}

TEST(ReleaseGuard, RunsOnceWhenAStructuredExceptionUnwindsTheStretch) {
    GuardedPin fixture;
    DWORD code = 0;
    bool caught = false;
    fixture.host.call([&] { caught = jnihost::catchStructuredException([&] { fixture.run(2); }, &code); });
    EXPECT_TRUE(caught);
    EXPECT_EQ(code, testCode);
    EXPECT_EQ(fixture.releases, 1);
    EXPECT_JNI_CLEAN(fixture.host);
}

TEST(ReleaseGuard, NestedStretchesEachReleaseOnceInnerFirst) {
    jnihost::Env host;
    std::string order;
    bool caught = jnihost::catchStructuredException([&] {
        orviwin::guarded(
            [&] {
                orviwin::guarded([&] { RaiseException(testCode, 0, 0, nullptr); }, [&] { order += "inner "; });
            },
            [&] { order += "outer"; });
    });
    EXPECT_TRUE(caught);
    EXPECT_EQ(order, "inner outer");
}

// The normal-path release is outside what the unwind covers: a release step
// that itself raises is not run a second time by the unwind it starts. (It
// raises only on its first run, so that a second run is counted rather than
// raising again inside the unwind.)
TEST(ReleaseGuard, AReleaseStepThatRaisesRunsOnce) {
    int bodies = 0;
    int releases = 0;
    DWORD code = 0;
    bool caught = jnihost::catchStructuredException(
        [&] {
            orviwin::guarded([&] { ++bodies; },
                             [&] {
                                 if (++releases == 1) {
                                     RaiseException(testCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
                                 }
                             });
        },
        &code);
    EXPECT_TRUE(caught);
    EXPECT_EQ(code, testCode);
    EXPECT_EQ(bodies, 1);
    EXPECT_EQ(releases, 1);
}

// A release step that raises while the body's exception unwinds it, caught
// by a frame above: the second exception's unwind collides with the first,
// and x86-64 Windows then calls the guard's handler again for the same frame.
// The step runs once all the same. (Raising only on its first run, so that a
// second run is counted rather than raising again.)
TEST(ReleaseGuard, AReleaseStepThatRaisesDuringTheUnwindRunsOnce) {
    constexpr DWORD stepCode = 0xE0C0FFEF;
    int releases = 0;
    DWORD code = 0;
    bool caught = jnihost::catchStructuredException(
        [&] {
            orviwin::guarded([] { RaiseException(testCode, EXCEPTION_NONCONTINUABLE, 0, nullptr); },
                             [&] {
                                 if (++releases == 1) {
                                     RaiseException(stepCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
                                 }
                             });
        },
        &code);
    EXPECT_TRUE(caught);
    EXPECT_EQ(code, stepCode);
    EXPECT_EQ(releases, 1);
}

TEST(ReleaseGuard, ThreadCarriesOnAfterTheUnwind) {
    // After a caught unwind the thread's exception machinery is intact: a
    // second round behaves like the first.
    for (int round = 0; round < 3; ++round) {
        GuardedPin fixture;
        EXPECT_TRUE(jnihost::catchStructuredException([&] { fixture.run(2); }));
        EXPECT_EQ(fixture.releases, 1);
    }
}

#if defined(__x86_64__)
// The handler must be found the way 64-bit Windows finds it: through the
// image's unwind data for the guard's own function, flagged for unwinding.
TEST(ReleaseGuard, HandlerIsInTheImageUnwindData) {
    DWORD64 imageBase = 0;
    auto address = reinterpret_cast<DWORD64>(&orviwinRunGuarded);
    PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(address, &imageBase, nullptr);
    ASSERT_NE(entry, nullptr);
    const BYTE* unwind = reinterpret_cast<const BYTE*>(imageBase + entry->UnwindData);
    const BYTE flags = unwind[0] >> 3;
    EXPECT_TRUE(flags & UNW_FLAG_UHANDLER);
    const BYTE codes = unwind[2];
    const DWORD handlerRva = *reinterpret_cast<const DWORD*>(unwind + 4 + ((codes + 1) & ~1) * 2);
    EXPECT_EQ(imageBase + handlerRva, reinterpret_cast<DWORD64>(&orviwinGuardUnwind));
}
#elif defined(__aarch64__)
// On ARM64 the handler is named in the function's .xdata record, which must
// carry its exception-data flag (LLVM drops a handler named for @unwind alone
// without a word). The record: a header word, an extension word when both of
// its counts are zero, the epilog scopes unless the single-epilog flag is set,
// the unwind codes, then the handler's address.
TEST(ReleaseGuard, HandlerIsInTheImageUnwindData) {
    DWORD64 imageBase = 0;
    auto address = reinterpret_cast<DWORD64>(&orviwinRunGuarded);
    PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(address, &imageBase, nullptr);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->UnwindData & 3u, 0u) << "packed unwind data, which holds no handler";
    const DWORD* xdata = reinterpret_cast<const DWORD*>(imageBase + entry->UnwindData);
    const DWORD header = xdata[0];
    ASSERT_TRUE(header & (1u << 20)) << "no exception handler in the unwind data";
    DWORD epilogs = (header >> 22) & 0x1F;
    DWORD words = (header >> 27) & 0x1F;
    const DWORD* next = xdata + 1;
    if (epilogs == 0 && words == 0) {
        epilogs = next[0] & 0xFFFF;
        words = (next[0] >> 16) & 0xFF;
        ++next;
    }
    if ((header & (1u << 21)) == 0) {
        next += epilogs;
    }
    next += words;
    EXPECT_EQ(imageBase + next[0], reinterpret_cast<DWORD64>(&orviwinGuardUnwind));
}
#elif defined(__i386__)
// On x86 the guard's record must be on the thread's fs:[0] chain while the
// stretch runs, and off it afterwards.
TEST(ReleaseGuard, RecordIsOnTheFsChainDuringTheStretch) {
    auto head = [] { return reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(__readfsdword(0)); };
    EXCEPTION_REGISTRATION_RECORD* before = head();
    EXCEPTION_REGISTRATION_RECORD* during = nullptr;
    orviwin::guarded([&] { during = head(); }, [] {});
    ASSERT_NE(during, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(during->Handler), reinterpret_cast<void*>(&orviwinGuardUnwind));
    EXPECT_EQ(during->Next, before);
    EXPECT_EQ(head(), before);
}
#endif

} // namespace
