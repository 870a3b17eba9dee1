// Stored data that Windows can hand out but the reading must not trust, buffers
// that cannot be had, an environment that changes during an expansion, and text
// writes refused with codes that have or lack a system text. The registry calls
// the DLL imports are replaced where Wine's registry cannot produce the case.
#include "fixture.h"

#include <algorithm>
#include <cstring>

namespace {

using regtest::Bytes;
using regtest::currentUser;
using regtest::Raised;
using regtest::systemText;
using regtest::takeException;

struct FakeValue {
    DWORD type = REG_SZ;
    Bytes bytes;
    int growths = 0;        // queries after the first at which the value is 16 bytes longer than before
    DWORD reportedSize = 0; // the size every query reports in place of the bytes' own, when not 0
    int queries = 0;
} fakeValue;

// Answers as RegQueryValueExA would for a value holding exactly fakeValue.bytes,
// with 'x' appended for each growth so far.
LSTATUS WINAPI fakeQueryValue(HKEY, LPCSTR, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    ++fakeValue.queries;
    Bytes now = fakeValue.bytes;
    now.resize(now.size() + 16 * static_cast<size_t>(std::min(fakeValue.queries - 1, fakeValue.growths)), 'x');
    DWORD stored = static_cast<DWORD>(now.size());
    if (fakeValue.reportedSize != 0) {
        stored = fakeValue.reportedSize;
    }
    if (type != nullptr) {
        *type = fakeValue.type;
    }
    if (data == nullptr) {
        *size = stored;
        return ERROR_SUCCESS;
    }
    if (*size < stored) {
        *size = stored;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, now.data(), std::min<size_t>(now.size(), *size));
    *size = stored;
    return ERROR_SUCCESS;
}

// How fakeExpand misbehaves: the sizing call comes out too small, no buffer is ever enough, the
// copy fails, or the sizing itself fails.
enum class Expansion { Shrunk, AlwaysGrows, Fails, SizingFails };
Expansion expansion = Expansion::Shrunk;
int expansionCalls = 0;
decltype(&ExpandEnvironmentStringsA) realExpand = nullptr;

// The sizing call under-reports, as when a variable grew right after it.
DWORD WINAPI fakeExpand(LPCSTR source, LPSTR destination, DWORD size) {
    ++expansionCalls;
    switch (expansion) {
    case Expansion::Shrunk:
        if (destination == nullptr) {
            DWORD needed = realExpand(source, nullptr, 0);
            // If the real call asks for 56 characters, this says 52, and the copy below then
            // answers with the size it really needs. At least 1 is returned, since 0 would mean
            // failure.
            return needed > 4 ? needed - 4 : 1;
        }
        return realExpand(source, destination, size);
    case Expansion::AlwaysGrows:
        // A result above the given size means that the buffer was too small, so each copy asks for
        // one more than it got, and a caller that retried without a limit would not end.
        return destination == nullptr ? 4 : size + 1;
    case Expansion::Fails:
        return destination == nullptr ? 8 : 0;
    case Expansion::SizingFails:
        return destination == nullptr ? 0 : realExpand(source, destination, size);
    }
    return 0;
}

// read() turns each outcome into one string, so that a table row can tell them apart: empty text
// gives "string:", a null result "null", an object of another class "other".
class Adverse : public regtest::RegistryTest {
protected:
    // keyGetValue of the name with every DLL buffer guarded; "fault" when a read overran.
    std::string read(const char* name, int refuseAllocation = 0, std::string* message = nullptr) {
        regtest::GuardedAllocator guard(refuseAllocation);
        EXPECT_TRUE(guard.installed());
        jstring n = str(name);
        jobject value = nullptr;
        bool faulted = jnihost::catchStructuredException(
            [&] { value = host.call([&] { return api.keyGetValue(env(), cls(), currentUser, path(), n); }); });
        // Checked for failed reads too: each buffer must also be given back on the way to a raise.
        EXPECT_EQ(guard.outstanding(), 0) << name;
        // The pending exception is taken off before the JNI calls that look at the value.
        Raised raised = takeException(host);
        if (message != nullptr) {
            *message = raised.message;
        }
        EXPECT_JNI_CLEAN(host);
        // Tested first, because value is also null after a fault.
        if (faulted) {
            return "fault";
        }
        if (value == nullptr) {
            return "null";
        }
        return host.isString(value) ? "string:" + host.utf8(static_cast<jstring>(value)) : "other";
    }
};

// The stored size alone marks the end here: abc is reported as 3 bytes, so the reading has to
// supply the NUL itself, also before the expansion, which takes a NUL-terminated source. The empty
// row has a stored size of 0.
TEST_F(Adverse, TextStoredWithoutItsNulEndsAtTheStoredSize) {
    SKIP_ON_UNICODE_BUILD("its stand-in is the A import RegQueryValueExA");
    SetEnvironmentVariableA("ORVIWIN_TEST_PLACE", "there");
    regtest::ImportPatch hook("advapi32.dll", "RegQueryValueExA", reinterpret_cast<void*>(&fakeQueryValue));
    ASSERT_TRUE(hook.installed());
    struct Row {
        DWORD type;
        std::string stored; // no NUL
        std::string read;
    } rows[] = {
        {REG_SZ, "abc", "string:abc"},
        {REG_SZ, "", "string:"},
        {REG_EXPAND_SZ, "at %ORVIWIN_TEST_PLACE%", "string:at there"},
    };
    for (const Row& row : rows) {
        fakeValue = FakeValue{};
        fakeValue.type = row.type;
        fakeValue.bytes.assign(row.stored.begin(), row.stored.end());
        std::string message;
        EXPECT_EQ(read("fake", 0, &message), row.read) << row.stored;
        EXPECT_EQ(message, "") << row.stored;
    }
}

// A value that fits the DLL's own room is read with one query; a longer one
// with a second into a block of the size the first reported; one that grew
// in between is queried again, and one that keeps growing is reported.
TEST_F(Adverse, AValueIsReadWithOneQueryAndAGrowingOneIsQueriedAgain) {
    SKIP_ON_UNICODE_BUILD("its stand-in is the A import RegQueryValueExA");
    regtest::ImportPatch hook("advapi32.dll", "RegQueryValueExA", reinterpret_cast<void*>(&fakeQueryValue));
    ASSERT_TRUE(hook.installed());
    const std::string small = "ab";
    const std::string large(9000, 'a');
    struct Row {
        const char* what;
        std::string stored; // REG_SZ without its NUL
        int growths;
        std::string read;
        const char* message;
        int queries;
    } rows[] = {
        {"short", small, 0, "string:" + small, "", 1},
        {"4 KiB", std::string(4096, 'a'), 0, "string:" + std::string(4096, 'a'), "", 1},
        {"longer than the room", large, 0, "string:" + large, "", 2},
        {"longer, grown once after the first query", large, 1, "string:" + large + std::string(16, 'x'), "", 3},
        {"longer, growing at every query", large, 100, "null", "Error retreiving registry value", 5},
        // A short value that grows past the room after the first query is read at its first size.
        {"short, growing at every query", small, 100, "string:" + small, "", 1},
    };
    for (const Row& row : rows) {
        fakeValue = FakeValue{};
        fakeValue.bytes.assign(row.stored.begin(), row.stored.end());
        fakeValue.growths = row.growths;
        std::string message;
        EXPECT_EQ(read("fake", 0, &message), row.read) << row.what;
        EXPECT_EQ(message, row.message) << row.what;
        EXPECT_EQ(fakeValue.queries, row.queries) << row.what;
    }
}

// The largest size a query can report: one more byte for the terminating NUL
// would wrap to 0 on x86, and the NUL would land before the block.
TEST_F(Adverse, AStoredSizeOfFourGibibytesIsRefusedBeforeAnyAllocation) {
    SKIP_ON_UNICODE_BUILD("its stand-in is the A import RegQueryValueExA");
    regtest::ImportPatch hook("advapi32.dll", "RegQueryValueExA", reinterpret_cast<void*>(&fakeQueryValue));
    ASSERT_TRUE(hook.installed());
    for (DWORD type : {REG_SZ, REG_BINARY}) {
        fakeValue = FakeValue{};
        fakeValue.type = type;
        fakeValue.bytes = {'a', 'b', 'c'};
        fakeValue.reportedSize = 0xFFFFFFFF;
        // Made here and not through read(), whose guard is gone by the time its allocation count
        // could be checked. A new one for each type starts the count afresh.
        regtest::GuardedAllocator guard;
        ASSERT_TRUE(guard.installed());
        jstring n = str("fake");
        jobject value = nullptr;
        bool faulted = jnihost::catchStructuredException(
            [&] { value = host.call([&] { return api.keyGetValue(env(), cls(), currentUser, path(), n); }); });
        EXPECT_FALSE(faulted) << type;
        EXPECT_EQ(value, nullptr) << type;
        EXPECT_EQ(takeException(host).message, "Error retreiving registry value") << type;
        EXPECT_EQ(guard.allocations(), 0) << type;
        // One query means that the sizing answer was refused before the data was asked for.
        EXPECT_EQ(fakeValue.queries, 1) << type;
        EXPECT_JNI_CLEAN(host);
    }
}

TEST_F(Adverse, ABufferThatCannotBeHadIsRaisedNotACrash) {
    // A value of up to 8 KiB needs no block of its own: only a longer one can be refused.
    scratch.setRaw("binary", REG_BINARY, Bytes(9000, 1));
    Bytes longText(9000, 'a');
    longText.push_back(0);
    scratch.setRaw("long expandable", REG_EXPAND_SZ, longText);
    scratch.setRaw("expandable", REG_EXPAND_SZ, {'%', 'P', 'A', 'T', 'H', '%', 0});
    struct Row {
        const char* name;
        int refuse; // which allocation of the call fails
        const char* message;
    } rows[] = {
        {"binary", 1, "Error retreiving registry value"},
        {"long expandable", 1, "Error retreiving registry value"},
        {"long expandable", 2, "Error expanding registry strings"},
        {"expandable", 1, "Error expanding registry strings"},
    };
    for (const Row& row : rows) {
        std::string message;
        EXPECT_EQ(read(row.name, row.refuse, &message), "null") << row.name << " " << row.refuse;
        EXPECT_EQ(message, row.message) << row.name << " " << row.refuse;
    }
}

// Shrunk must succeed with the full text, which proves the retry; AlwaysGrows proves that the
// retries stop; the other two must raise when the copy or the sizing gives 0.
TEST_F(Adverse, AnExpansionThatNoLongerFitsIsRedoneWithTheNewSize) {
    SKIP_ON_UNICODE_BUILD("its stand-in is the A import ExpandEnvironmentStringsA");
    SetEnvironmentVariableA("ORVIWIN_TEST_LONG", "a rather longer value than the first call allowed for");
    scratch.setRaw("expandable", REG_EXPAND_SZ, {'[', '%', 'O', 'R', 'V', 'I', 'W', 'I', 'N', '_', 'T', 'E', 'S', 'T',
                                                  '_', 'L', 'O', 'N', 'G', '%', ']', 0});
    regtest::ImportPatch hook("kernel32.dll", "ExpandEnvironmentStringsA", reinterpret_cast<void*>(&fakeExpand));
    ASSERT_TRUE(hook.installed());
    // Must be set before the first read, since fakeExpand calls through it.
    realExpand = reinterpret_cast<decltype(&ExpandEnvironmentStringsA)>(hook.original());
    struct Row {
        Expansion mode;
        std::string read;
        const char* message;
    } rows[] = {
        {Expansion::Shrunk, "string:[a rather longer value than the first call allowed for]", ""},
        {Expansion::AlwaysGrows, "null", "Error expanding registry strings"},
        {Expansion::Fails, "null", "Error expanding registry strings"},
        {Expansion::SizingFails, "null", "Error expanding registry strings"},
    };
    for (const Row& row : rows) {
        expansion = row.mode;
        expansionCalls = 0;
        std::string message;
        EXPECT_EQ(read("expandable", 0, &message), row.read) << static_cast<int>(row.mode);
        EXPECT_EQ(message, row.message) << static_cast<int>(row.mode);
        // Bounded: a sizing call and a few copies at most.
        EXPECT_LE(expansionCalls, 8) << static_cast<int>(row.mode);
    }
}

LSTATUS refusal = ERROR_SUCCESS;
LSTATUS WINAPI refusingSetValue(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD) { return refusal; }

TEST_F(Adverse, AWriteThatWindowsRefusesIsRaisedWithItsMessage) {
    regtest::ImportPatch hook("advapi32.dll", support::textImport("RegSetValueEx").c_str(), reinterpret_cast<void*>(&refusingSetValue));
    ASSERT_TRUE(hook.installed());
    const std::string accessDenied = systemText(ERROR_ACCESS_DENIED);
    // An empty expected text would let a raise without a message pass.
    ASSERT_FALSE(accessDenied.empty());
    struct Row {
        jint type;
        jobject value;
        LSTATUS code;
        std::string message; // exact, or for a code without text the part it must hold
        bool exact;
    } rows[] = {
        {REG_NONE, host.byteArray({1}), ERROR_ACCESS_DENIED, "Error setting registry value (REG_NONE/REG_BINARY)", true},
        {REG_BINARY, host.byteArray({}), ERROR_ACCESS_DENIED, "Error setting registry value (REG_NONE/REG_BINARY)", true},
        {REG_DWORD, host.integer(1), ERROR_ACCESS_DENIED, "Error setting registry value (REG_DWORD/REG_DWORD_BIG_ENDIAN)",
         true},
        {REG_DWORD_BIG_ENDIAN, host.integer(1), ERROR_ACCESS_DENIED,
         "Error setting registry value (REG_DWORD/REG_DWORD_BIG_ENDIAN)", true},
        // Text writes carry the system's own text, line break included...
        {REG_SZ, str("t"), ERROR_ACCESS_DENIED, accessDenied, true},
        // ...or, for a code the system has no text for, the code itself.
        {REG_EXPAND_SZ, str("t"), 0x2000ABCD, "536914893", false},
    };
    for (const Row& row : rows) {
        refusal = row.code;
        host.call([&] { api.keySetValue(env(), cls(), currentUser, path(), str("v"), row.type, row.value, JNI_FALSE); });
        Raised raised = takeException(host);
        EXPECT_EQ(raised.className, regtest::registryExceptionClass) << row.type;
        // The inexact row is the code 0x2000ABCD: 0x20000000 is 536870912 and 0xABCD is 43981, so
        // the message must contain their sum, 536914893, in decimal. Bit 29 is set aside for
        // application codes, which is why the system has no text for it.
        if (row.exact) {
            EXPECT_EQ(raised.message, row.message) << row.type;
        } else {
            EXPECT_NE(raised.message.find(row.message), std::string::npos) << raised.message;
        }
        EXPECT_JNI_CLEAN(host);
    }
}

} // namespace
