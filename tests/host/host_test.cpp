// The JNI test host checks itself: what it hands out matches the JVM, and every
// rule it promises to enforce is caught when broken.
#include "jnihost.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Each UTF-16 unit takes four digits, so "00E9D83D" gives 0x00E9 and 0xD83D. Surrogates stay
// separate units and need not form a pair. Fewer than four digits left at the end are ignored, and
// text that does not start as a hexadecimal number makes std::stoul throw.
std::u16string unitsFromHex(const std::string& hex) {
    std::u16string units;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4) {
        units.push_back(static_cast<char16_t>(std::stoul(hex.substr(i, 4), nullptr, 16)));
    }
    return units;
}

// Each byte takes two digits, so "C080" gives the bytes C0 and 80. A single digit left at the end
// is ignored.
std::string bytesFromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 2 <= hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

TEST(Host, EncodesStringsAsTheJdkDoesAndDecodesThemBack) {
    // The name is relative, so the test has to run in the directory where the build put the file.
    std::ifstream cases("modified-utf8-cases.txt");
    ASSERT_TRUE(cases.good()) << "modified-utf8-cases.txt is written by the build";
    std::string line;
    int count = 0;
    while (std::getline(cases, line)) {
        // A line holds the units and then the bytes, such as "0000 C080" for a string of one zero
        // character. A line of just "-" is replaced by a blank, so that both fields come out
        // empty.
        std::istringstream fields(line == "-" ? " " : line);
        std::string unitsHex, bytesHex;
        fields >> unitsHex >> bytesHex;
        // An empty units field leaves the line starting with a blank. Extraction skips that blank
        // and puts the bytes into unitsHex, so they are moved to the field they belong to.
        if (line[0] == ' ' || line == "-") {
            bytesHex = unitsHex;
            unitsHex.clear();
        }
        std::u16string units = unitsFromHex(unitsHex);
        std::string expected = bytesFromHex(bytesHex);
        jnihost::Env host;
        JNIEnv* env = host.env();
        jstring string = host.string(units);
        const char* chars = env->GetStringUTFChars(string, nullptr);
        ASSERT_NE(chars, nullptr);
        // Building the string from chars stops at the first zero byte. Nothing is lost even when
        // the text contains U+0000, because modified UTF-8 writes that character as C0 80.
        EXPECT_EQ(std::string(chars), expected) << line;
        jstring back = env->NewStringUTF(chars);
        EXPECT_EQ(host.utf16(back), units) << line;
        EXPECT_TRUE(host.invalidUtf().empty()) << line;
        env->ReleaseStringUTFChars(string, chars);
        EXPECT_JNI_CLEAN(host);
        ++count;
    }
    // A file that is empty or cut short would otherwise pass without checking much.
    EXPECT_GE(count, 10);
}

TEST(Host, FlagsBytesThatAreNotModifiedUtf8) {
    jnihost::Env host;
    // In order: an overlong form of 'A', an overlong three-byte zero, a continuation byte with no
    // lead, a four-byte sequence, and a lead byte whose continuation is absent. The four-byte one
    // is valid in standard UTF-8, but modified UTF-8 writes such a character as two surrogates of
    // three bytes each.
    for (const char* bad : {"\xC1\x81", "\xE0\x80\x80", "\x80", "\xF0\x9F\x98\x80", "\xC3"}) {
        host.call([&] { host.env()->NewStringUTF(bad); });
        // The host is shared by all rounds, yet one entry is expected each time, so the list must
        // start afresh with every call.
        EXPECT_EQ(host.invalidUtf().size(), 1u) << "bytes " << bad;
    }
    // C0 80 is overlong by the standard rules but is the required form of U+0000 here, so it must
    // not be flagged. C3 A9 is an ordinary two-byte character.
    host.call([&] { host.env()->NewStringUTF("\xC0\x80 ok \xC3\xA9"); });
    EXPECT_TRUE(host.invalidUtf().empty());
    EXPECT_JNI_CLEAN(host);
}

TEST(Host, AGuardedPinTrapsTheFirstReadOfItsBytes) {
    jnihost::Env host;
    jstring name = host.string(std::string("trap"));
    host.call([&] {
        host.guardNextStringPin();
        const char* chars = host.env()->GetStringUTFChars(name, nullptr);
        DWORD code = 0;
        // Volatile keeps the compiler from dropping a read whose value is not used, and that read
        // is what springs the trap.
        volatile char first = 0;
        EXPECT_TRUE(jnihost::catchStructuredException([&] { first = chars[0]; }, &code));
        EXPECT_EQ(code, static_cast<DWORD>(STATUS_GUARD_PAGE_VIOLATION));
        // The trap fires once; afterwards the bytes read normally.
        EXPECT_STREQ(chars, "trap");
        host.env()->ReleaseStringUTFChars(name, chars);
        (void)first;
    });
    EXPECT_JNI_CLEAN(host);
}

TEST(Host, CatchesAStructuredExceptionAndCarriesOn) {
    // Repeating the round shows that catching one exception leaves the handler able to catch the
    // next, and that a body which raises nothing is reported as false.
    for (int round = 0; round < 3; ++round) {
        DWORD code = 0;
        EXPECT_TRUE(jnihost::catchStructuredException([] { RaiseException(0xE0000042, 0, 0, nullptr); }, &code));
        EXPECT_EQ(code, 0xE0000042u);
        EXPECT_FALSE(jnihost::catchStructuredException([] {}, &code));
    }
}

// A JNIEnv belongs to one thread, so calling through the test thread's env from here is the breach
// itself. The host arrives through the thread parameter.
DWORD WINAPI useFromAnotherThread(LPVOID host) {
    static_cast<jnihost::Env*>(host)->env()->NewStringUTF("x");
    return 0;
}

// One broken rule per row, and the words of the violation it must produce.
struct Breach {
    const char* name;
    // Only a part of the violation text, searched for as a substring, so the rest of the wording
    // may change.
    const char* expected;
    // A plain function pointer, which a lambda converts to only if it captures nothing. The host
    // is therefore passed in as an argument.
    void (*run)(jnihost::Env& host);
};

const Breach breaches[] = {
    {"string released twice", "not pinned",
     [](jnihost::Env& host) {
         jstring s = host.string(std::string("x"));
         const char* c = host.env()->GetStringUTFChars(s, nullptr);
         host.env()->ReleaseStringUTFChars(s, c);
         // The first release ended the pin, so this pointer no longer belongs to one.
         host.env()->ReleaseStringUTFChars(s, c);
     }},
    {"string released with another reference", "another string",
     [](jnihost::Env& host) {
         jstring s = host.string(std::string("x"));
         jstring t = host.string(std::string("y"));
         // The characters were pinned through s but are released through t. The pointer is a valid
         // pin, so it is the mismatch that gets reported.
         host.env()->ReleaseStringUTFChars(t, host.env()->GetStringUTFChars(s, nullptr));
     }},
    {"pin kept past the end of the call", "outstanding",
     [](jnihost::Env& host) { host.env()->GetStringUTFChars(host.string(std::string("x")), nullptr); }},
    {"array kept past the end of the call", "outstanding",
     [](jnihost::Env& host) { host.env()->GetByteArrayElements(host.byteArray({1, 2}), nullptr); }},
    {"array released in another mode", "mode 2",
     [](jnihost::Env& host) {
         jbyteArray a = host.byteArray({1});
         // JNI_ABORT has the value 2, which is the mode named in the expected words. It would
         // discard changes instead of copying them back.
         host.env()->ReleaseByteArrayElements(a, host.env()->GetByteArrayElements(a, nullptr), JNI_ABORT);
     }},
    {"null string pinned", "null string",
     [](jnihost::Env& host) { host.env()->GetStringUTFChars(nullptr, nullptr); }},
    {"string region past the end", "outside the string",
     [](jnihost::Env& host) {
         jchar units[4];
         host.env()->GetStringRegion(host.string(std::string("abc")), 1, 3, units);
     }},
    {"modified UTF-8 region of a null string", "null string",
     [](jnihost::Env& host) {
         char bytes[4];
         host.env()->GetStringUTFRegion(nullptr, 0, 0, bytes);
     }},
    {"null class to ThrowNew", "null class", [](jnihost::Env& host) { host.env()->ThrowNew(nullptr, "m"); }},
    {"null bytes to NewStringUTF", "null bytes", [](jnihost::Env& host) { host.env()->NewStringUTF(nullptr); }},
    {"copy flag asked for", "whether it made a copy",
     [](jnihost::Env& host) {
         jboolean copy;
         jstring s = host.string(std::string("x"));
         // Passing a non-null copy flag is the breach. The flag's value is not used afterwards.
         host.env()->ReleaseStringUTFChars(s, host.env()->GetStringUTFChars(s, &copy));
     }},
    {"a call other than a release after a raise", "pending",
     [](jnihost::Env& host) {
         JNIEnv* env = host.env();
         env->ThrowNew(env->FindClass(support::registryExceptionClass), "m");
         // With the exception from ThrowNew pending, JNI permits releases and a few exception
         // functions, but not the creation of a string.
         env->NewStringUTF("after");
     }},
    {"a call after a failed call left an error pending", "pending",
     [](jnihost::Env& host) {
         JNIEnv* env = host.env();
         // The class does not exist, so the failed lookup itself leaves an error pending, without
         // any ThrowNew.
         env->FindClass("no/such/Class");
         env->NewStringUTF("after");
     }},
    {"region outside the array", "outside the array",
     [](jnihost::Env& host) {
         // The buffer has four elements so that only the Java array is overrun: start 0 plus
         // length 4 goes past its length of 3.
         jbyte b[4] = {};
         host.env()->SetByteArrayRegion(host.env()->NewByteArray(3), 0, 4, b);
     }},
    {"the declaring class used", "declaring class",
     [](jnihost::Env& host) { host.env()->GetObjectClass(host.declaringClass()); }},
    {"a reference the host never made", "unknown reference",
     [](jnihost::Env& host) {
         // The address is real memory but not an object the host handed out. Being static, it
         // stays valid for as long as the host may look at it.
         static char notAnObject[16];
         host.env()->GetArrayLength(reinterpret_cast<jarray>(notAnObject));
     }},
    {"the env used on another thread", "does not own",
     [](jnihost::Env& host) {
         HANDLE thread = CreateThread(nullptr, 0, useFromAnotherThread, &host, 0, nullptr);
         // The wait keeps the host alive while the other thread uses it, and makes sure the
         // violation is recorded before the call ends.
         WaitForSingleObject(thread, INFINITE);
         CloseHandle(thread);
     }},
};

TEST(Host, CatchesEveryBrokenRule) {
    for (const Breach& breach : breaches) {
        // A fresh host for each breach keeps the violations of one row from satisfying the
        // expectation of another.
        jnihost::Env host;
        host.call([&] { breach.run(host); });
        // Read after the call has returned, because pins that are still outstanding can be
        // reported only at its end.
        std::string all = support::joined(host.violations());
        EXPECT_NE(all.find(breach.expected), std::string::npos) << breach.name << ": got\n" << all;
    }
}

// The region copies give modified UTF-8 (U+0000 as C0 80) of exactly the
// units asked for, with a byte that is not a NUL after it, as a JVM may write one there.
TEST(Host, RegionCopiesGiveTheUnitsAskedForAndEndNothing) {
    jnihost::Env host;
    JNIEnv* env = host.env();
    jstring s = host.string(std::u16string(u"a\u00E9\u0000z", 4));
    char bytes[8];
    std::memset(bytes, 0x11, sizeof bytes);
    jchar units[4] = {9, 9, 9, 9};
    host.call([&] {
        EXPECT_EQ(env->GetStringUTFLength(s), 6);
        env->GetStringUTFRegion(s, 1, 2, bytes);
        env->GetStringRegion(s, 2, 2, units);
    });
    EXPECT_EQ(std::string(bytes, 5), std::string("\xC3\xA9\xC0\x80\xFF"));
    EXPECT_EQ(bytes[5], 0x11);
    EXPECT_EQ(units[0], 0);
    EXPECT_EQ(units[1], u'z');
    EXPECT_EQ(units[2], 9);
    EXPECT_JNI_CLEAN(host);
}

TEST(Host, ReleasesAreAllowedAfterARaiseAndPendingExceptionsReachTheTest) {
    jnihost::Env host;
    JNIEnv* env = host.env();
    jstring s = host.string(std::string("x"));
    jbyteArray a = host.byteArray({7});
    host.call([&] {
        const char* c = env->GetStringUTFChars(s, nullptr);
        jbyte* e = env->GetByteArrayElements(a, nullptr);
        e[0] = 9;
        env->ThrowNew(env->FindClass(support::registryExceptionClass), "the message");
        // Both releases come after the raise on purpose. Cleaning up with an exception pending is
        // allowed, and native code depends on it to avoid leaking pins.
        env->ReleaseStringUTFChars(s, c);
        env->ReleaseByteArrayElements(a, e, 0);
    });
    EXPECT_JNI_CLEAN(host);
    EXPECT_TRUE(host.exceptionPending());
    EXPECT_EQ(host.exceptionClass(), support::registryExceptionClass);
    EXPECT_EQ(host.exceptionMessage(), "the message");
    EXPECT_EQ(host.bytes(a), std::vector<uint8_t>{9}); // mode 0 copies back
    host.call([] {});
    EXPECT_FALSE(host.exceptionPending()); // thrown in the Java caller once the method returned
}

TEST(Host, LeavesItsOwnLastErrorAfterEveryServedCall) {
    jnihost::Env host;
    JNIEnv* env = host.env();
    jstring s = host.string(std::string("x"));
    host.call([&] {
        // The value 5 is there to be overwritten. Code under test that reads GetLastError only
        // after a JNI call gets the host's value, so it must save the Win32 error first.
        SetLastError(5);
        const char* c = env->GetStringUTFChars(s, nullptr);
        EXPECT_EQ(GetLastError(), jnihost::scribbledLastError);
        // Set again, since otherwise the value left by the pin would satisfy the next expectation
        // even if the release changed nothing.
        SetLastError(5);
        env->ReleaseStringUTFChars(s, c);
        EXPECT_EQ(GetLastError(), jnihost::scribbledLastError);
    });
    EXPECT_JNI_CLEAN(host);
}

TEST(Host, BuildsAndReadsTheValueObjectsTheLibraryUses) {
    jnihost::Env host;
    JNIEnv* env = host.env();
    host.call([&] {
        jclass integer = env->FindClass("java/lang/Integer");
        jobject made = env->NewObject(integer, env->GetMethodID(integer, "<init>", "(I)V"), -7);
        EXPECT_TRUE(host.isInteger(made));
        EXPECT_EQ(host.intValue(made), -7);
        jclass cls = env->GetObjectClass(host.integer(42));
        EXPECT_EQ(env->CallIntMethod(host.integer(42), env->GetMethodID(cls, "intValue", "()I")), 42);
        // The first class is the one being assigned and the second is the target, so this asks
        // whether a value of cls fits an Integer variable.
        EXPECT_TRUE(env->IsAssignableFrom(cls, integer));
        EXPECT_FALSE(env->IsAssignableFrom(env->GetObjectClass(host.string(std::string("s"))), integer));
        EXPECT_TRUE(env->IsAssignableFrom(env->GetObjectClass(host.byteArray({})), env->FindClass("[B")));
        EXPECT_FALSE(env->IsAssignableFrom(env->GetObjectClass(host.objectOf("java/util/Date")),
                                           env->FindClass("java/lang/String")));
        jbyteArray array = env->NewByteArray(3);
        jbyte data[3] = {1, 2, 3};
        env->SetByteArrayRegion(array, 0, 3, data);
        EXPECT_EQ(host.bytes(array), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(env->GetArrayLength(array), 3);
    });
    EXPECT_JNI_CLEAN(host);
    // The log keeps the order of the calls, and the lookup of Integer was the first one made.
    EXPECT_EQ(host.jniLog().front(), "FindClass");
}

// A small export-like function: pins a string, finds a class, makes a result.
jstring JNICALL echo(JNIEnv* env, jstring text, bool careless) {
    const char* chars = env->GetStringUTFChars(text, nullptr);
    // A null pin means the call failed, possibly with an exception pending, so the only correct
    // step is to return. The careless variant carries on, which gives the sweep something to
    // report.
    if (chars == nullptr && !careless) {
        return nullptr;
    }
    jclass cls = env->FindClass("java/lang/String");
    // After a failed lookup there may be an exception pending, so no string may be created. The
    // function still goes on to the release, which is allowed in that state.
    jstring result = cls != nullptr ? env->NewStringUTF(chars) : nullptr;
    env->ReleaseStringUTFChars(text, chars);
    return result;
}

TEST(Host, TheSweepFailsEachFallibleCallInTurn) {
    jnihost::Env host;
    // Created once outside the sweep and used by every run.
    jstring text = host.string(std::string("echo"));
    std::vector<int> failedAt;
    jnihost::SweepReport report = jnihost::sweep(host, [&](jnihost::Env& env) -> std::string {
        jstring result = env.call([&] { return echo(env.env(), text, false); });
        if (env.injectionHappened()) {
            // A careful export makes no further fallible call after a failure, so the number of
            // calls counted is also the number of the one that failed: 1 for the pin, 2 for the
            // class lookup, 3 for the new string. The release is not counted.
            failedAt.push_back(env.fallibleCalls());
        }
        return result == nullptr ? "" : "a result despite the failure";
    });
    EXPECT_SWEEP_CLEAN(report);
    EXPECT_EQ(report.points, 3);
    // Three points with two kinds of failure each make six runs, and the ordinary one makes seven.
    EXPECT_EQ(report.runs, 7); // two kinds at each point, then one ordinary run
    EXPECT_EQ(failedAt, (std::vector<int>{1, 1, 2, 2, 3, 3}));
}

TEST(Host, TheSweepReportsAnExportThatMishandlesAFailure) {
    jnihost::Env host;
    jstring text = host.string(std::string("echo"));
    jnihost::SweepReport report = jnihost::sweep(host, [&](jnihost::Env& env) -> std::string {
        env.call([&] { return echo(env.env(), text, true); });
        // The empty result reports nothing from the test's own side, so the problems found below
        // have to come from the host's checks.
        return "";
    });
    // A failed pin then released, and JNI calls made with the error pending.
    std::string all = support::joined(report.problems);
    // When the pin fails, chars is null and is released all the same, though no pin exists for it.
    EXPECT_NE(all.find("not pinned"), std::string::npos) << all;
    EXPECT_NE(all.find("pending"), std::string::npos) << all;
}

} // namespace
