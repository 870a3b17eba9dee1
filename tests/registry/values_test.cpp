// Named values: reading, typing, writing and deleting them, in every value type.
#include "fixture.h"

#include <thread>

namespace {

using regtest::Bytes;
using regtest::currentUser;
using regtest::Raised;
using regtest::takeException;

class Values : public regtest::RegistryTest {
protected:
    // Saves passing the host. The call inside needs its namespace, because this member hides the
    // free function of the same name.
    std::string describe(jobject value) { return regtest::describe(host, value); }
};

// The bytes of an ANSI registry string: "hi" gives 68 69 00, or 68 69 without the terminator. The
// characters are copied as they are, with no conversion.
Bytes textBytes(const std::string& text, bool withNul = true) {
    Bytes bytes(text.begin(), text.end());
    if (withNul) {
        bytes.push_back(0);
    }
    return bytes;
}

TEST_F(Values, ReadingGivesTheJavaFormOfEachStoredType) {
    // The stored texts here are single bytes, which a build that reads UTF-16 would not take for
    // the same characters.
    SKIP_ON_UNICODE_BUILD("its rows are the ANSI bytes read as modified UTF-8");
    // Has to be set before the loop, as the expandable row is expanded while it is read. The
    // unexpandedText row holds the same variable under REG_SZ and must come back untouched.
    SetEnvironmentVariableA("ORVIWIN_TEST_PLACE", "there");
    // The rows include data that does not fit its type. Of the eight bytes 01 02 00 00 09 ... the
    // first four count, giving 1 + 2 * 256 = 513, while two bytes are too few for a number and
    // raise. Text ends at its first NUL, and text stored with no bytes at all, not even a
    // terminator, reads as an empty string.
    struct Row {
        const char* name;
        DWORD type;
        Bytes stored;
        std::string read;    // describe() of keyGetValue
        const char* message; // raised by keyGetValue, or ""
    } rows[] = {
        {"none", REG_NONE, {0x00, 0x7F, 0xFF}, "bytes:007FFF", ""},
        {"binary", REG_BINARY, {0xDE, 0xAD, 0xBE, 0xEF}, "bytes:DEADBEEF", ""},
        {"emptyBinary", REG_BINARY, {}, "bytes:", ""},
        {"text", REG_SZ, textBytes("hello"), "string:hello", ""},
        {"emptyText", REG_SZ, {}, "string:", ""},
        {"textWithInnerNul", REG_SZ, {'a', 0, 'b', 0}, "string:a", ""},
        {"textInUtf8Bytes", REG_SZ, {'h', 0xC3, 0xA9, 0}, "string:h\xC3\xA9", ""}, // bytes go to NewStringUTF as they are
        {"unexpandedText", REG_SZ, textBytes("%ORVIWIN_TEST_PLACE%"), "string:%ORVIWIN_TEST_PLACE%", ""},
        {"expandable", REG_EXPAND_SZ, textBytes("go %ORVIWIN_TEST_PLACE%!"), "string:go there!", ""},
        {"expandableUnknown", REG_EXPAND_SZ, textBytes("%ORVIWIN_NO_SUCH_VARIABLE%"),
         "string:%ORVIWIN_NO_SUCH_VARIABLE%", ""},
        {"one", REG_DWORD, {1, 0, 0, 0}, "int:1", ""},
        {"minusOne", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, "int:-1", ""},
        {"oneBigEndian", REG_DWORD_BIG_ENDIAN, {1, 0, 0, 0}, "int:1", ""},
        {"foreignBigEndian", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}, "int:16777216", ""},
        {"eightByteNumber", REG_DWORD, {1, 2, 0, 0, 9, 9, 9, 9}, "int:513", ""},
        {"twoByteNumber", REG_DWORD, {1, 2}, "null", "Error retreiving registry value"},
        {"emptyBigEndian", REG_DWORD_BIG_ENDIAN, {}, "null", "Error retreiving registry value"},
        {"link", REG_LINK, {'l', 0, 0, 0}, "null", "Unsupported data type"},
        {"multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}, "null", "Unsupported data type"},
        {"qword", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, "null", "Unsupported data type"},
        {"", REG_SZ, textBytes("default"), "string:default", ""}, // the unnamed default value
    };
    // Every buffer of the DLL ends at a no-access page: any read past the stored bytes faults.
    regtest::GuardedAllocator guard;
    // Without the guard an overrun could pass unnoticed, so the test stops here if it could not be
    // installed.
    ASSERT_TRUE(guard.installed());
    for (const Row& row : rows) {
        // Stored by the fixture and not by keySetValue, which allows rows that the DLL would not
        // write, such as a two-byte REG_DWORD.
        scratch.setRaw(row.name, row.type, row.stored);
        jstring name = str(row.name);
        jobject value = nullptr;
        DWORD fault = 0;
        // Turns an access fault into a result, so that an overrun fails the row by name and does
        // not end the test program.
        bool faulted = jnihost::catchStructuredException(
            [&] { value = host.call([&] { return api.keyGetValue(env(), cls(), currentUser, path(), name); }); }, &fault);
        // After a fault the call did not finish and value holds no result, so nothing below could
        // be judged.
        ASSERT_FALSE(faulted) << row.name << ": structured exception 0x" << std::hex << fault;
        Raised raised = takeException(host);
        EXPECT_EQ(describe(value), row.read) << row.name;
        EXPECT_EQ(raised.message, row.message) << row.name;
        EXPECT_JNI_CLEAN(host);

        jint type = host.call([&] { return api.keyGetValueType(env(), cls(), currentUser, path(), name); });
        // The type is reported for the rows whose data keyGetValue refuses as well; reading the
        // type depends neither on the length of the data nor on support for it.
        EXPECT_EQ(type, static_cast<jint>(row.type)) << row.name;
        EXPECT_FALSE(takeException(host).pending) << row.name;
        // Having a value does not depend on its content: empty data and unsupported types count
        // too.
        EXPECT_TRUE(host.call([&] { return api.keyHasValue(env(), cls(), currentUser, path(), name); })) << row.name;
        EXPECT_FALSE(takeException(host).pending) << row.name;
        EXPECT_JNI_CLEAN(host);
    }
    // Shows that the DLL's buffers really went through the guard; with no allocations the rows
    // above would have proved nothing about overruns.
    EXPECT_GT(guard.allocations(), 0);
    // Buffers have to be freed on the failing paths too, since the rows that raise are included in
    // this count.
    EXPECT_EQ(guard.outstanding(), 0);
}

TEST_F(Values, AMissingValueIsNoErrorForHasValueButIsForTypeAndValue) {
    jstring name = str("absent");
    // keyHasValue answers the question with false, and a caller needs no exception handling for a
    // missing value.
    EXPECT_FALSE(host.call([&] { return api.keyHasValue(env(), cls(), currentUser, path(), name); }));
    EXPECT_FALSE(takeException(host).pending);
    // 0 is also the number of REG_NONE, so the result alone cannot tell a missing value from one
    // of that type; the exception does.
    EXPECT_EQ(host.call([&] { return api.keyGetValueType(env(), cls(), currentUser, path(), name); }), 0);
    EXPECT_EQ(takeException(host).message, "Error retreiving registry value");
    EXPECT_EQ(host.call([&] { return api.keyGetValue(env(), cls(), currentUser, path(), name); }), nullptr);
    EXPECT_EQ(takeException(host).message, "Error retreiving registry value");
    EXPECT_JNI_CLEAN(host);
}

TEST_F(Values, WritingStoresTheBytesOfEachAcceptedType) {
    SKIP_ON_UNICODE_BUILD("its rows are modified UTF-8 stored as ANSI bytes");
    // The stored bytes show that text gets its terminator, so "" becomes a single 00, and that an
    // Integer is stored lowest byte first under both number types. The innerNul row passes the
    // length 3 explicitly, because a string built from the pointer alone would stop after the "a".
    struct Row {
        const char* name;
        jint type;
        jobject value;
        Bytes stored;
    } rows[] = {
        {"none", REG_NONE, host.byteArray({1, 2, 3}), {1, 2, 3}},
        {"binary", REG_BINARY, host.byteArray({0xDE, 0xAD}), {0xDE, 0xAD}},
        {"emptyBinary", REG_BINARY, host.byteArray({}), {}},
        {"text", REG_SZ, str("hello"), textBytes("hello")},
        {"emptyText", REG_SZ, str(""), {0}},
        // Modified UTF-8 bytes go to Windows unconverted, U+0000 as C0 80.
        {"accented", REG_SZ, host.string(std::u16string(u"h\u00e9")), {'h', 0xC3, 0xA9, 0}},
        {"innerNul", REG_SZ, host.string(std::u16string(u"a\u0000b", 3)), {'a', 0xC0, 0x80, 'b', 0}},
        {"expandable", REG_EXPAND_SZ, str("%PATH%"), textBytes("%PATH%")},
        {"minusOne", REG_DWORD, host.integer(-1), {0xFF, 0xFF, 0xFF, 0xFF}},
        {"bigEndianOne", REG_DWORD_BIG_ENDIAN, host.integer(1), {1, 0, 0, 0}},
        {"", REG_SZ, str("default"), textBytes("default")},
    };
    for (const Row& row : rows) {
        jstring name = str(row.name);
        // One export call per row, with the flag false so that no broadcast is asked for.
        host.call([&] { api.keySetValue(env(), cls(), currentUser, path(), name, row.type, row.value, JNI_FALSE); });
        EXPECT_FALSE(takeException(host).pending) << row.name;
        EXPECT_JNI_CLEAN(host);
        DWORD type = 0;
        Bytes stored;
        // Read back past the DLL, so that a matching mistake in its writing and reading cannot
        // cancel out. If the value is missing, there is nothing to compare and the test ends.
        ASSERT_TRUE(scratch.raw(row.name, &type, &stored)) << row.name;
        EXPECT_EQ(type, static_cast<DWORD>(row.type)) << row.name;
        // Compared as hex text to make a mismatch readable in the test output.
        EXPECT_EQ(regtest::hex(stored), regtest::hex(row.stored)) << row.name;
    }
    // A type 5 value written here reads back unchanged here.
    jobject back = host.call([&] { return api.keyGetValue(env(), cls(), currentUser, path(), str("bigEndianOne")); });
    // The stored bytes are 01 00 00 00; read in big-endian order they would give 16777216.
    EXPECT_EQ(describe(back), "int:1");
    EXPECT_JNI_CLEAN(host);
}

TEST_F(Values, WritingRefusesOtherTypesAndClassesAndWritesNothing) {
    // The rows also fix which check comes first. A null value is "Incompatible data types" for a
    // type that can be written, but REG_MULTI_SZ with null still answers "Not implemented", so the
    // type decides before the value is looked at. Numbers that are no accepted type, such as 8 or
    // -1, are refused even with an object that another type would take.
    struct Row {
        jint type;
        jobject value;
        const char* message;
    } rows[] = {
        {REG_DWORD, str("4"), "Incompatible data types"},
        {REG_SZ, host.integer(1), "Incompatible data types"},
        {REG_BINARY, str("bytes"), "Incompatible data types"},
        {REG_NONE, host.objectOf("java/lang/Object"), "Incompatible data types"},
        {REG_SZ, nullptr, "Incompatible data types"},
        {REG_DWORD_BIG_ENDIAN, nullptr, "Incompatible data types"},
        {REG_MULTI_SZ, str("a"), "Not implemented"},
        {REG_MULTI_SZ, nullptr, "Not implemented"},
        {REG_LINK, str("a"), "Unsupported value type"},
        {8, host.byteArray({1}), "Unsupported value type"},
        {REG_QWORD, host.integer(1), "Unsupported value type"},
        {-1, host.integer(1), "Unsupported value type"},
    };
    // One name serves all rows: as long as the refusals hold, it does not exist when the next row
    // begins.
    jstring name = str("refused");
    for (const Row& row : rows) {
        host.call([&] { api.keySetValue(env(), cls(), currentUser, path(), name, row.type, row.value, JNI_FALSE); });
        Raised raised = takeException(host);
        // The class is checked as well as the text, so a JVM exception that happens to be pending
        // does not count as a refusal.
        EXPECT_EQ(raised.className, regtest::registryExceptionClass) << row.type;
        EXPECT_EQ(raised.message, row.message) << row.type;
        EXPECT_JNI_CLEAN(host);
        DWORD type = 0;
        Bytes stored;
        // The exception alone would not show that the refusal came before the write.
        EXPECT_FALSE(scratch.raw("refused", &type, &stored)) << "written under type " << row.type;
    }
}

TEST_F(Values, DeletingRemovesTheValueOrRaises) {
    scratch.setRaw("doomed", REG_SZ, textBytes("x"));
    scratch.setRaw("", REG_SZ, textBytes("default"));
    // The empty name removes the default value, which goes through the same call as a named one.
    for (const char* name : {"doomed", ""}) {
        host.call([&] { api.keyDeleteValue(env(), cls(), currentUser, path(), str(name), JNI_FALSE); });
        EXPECT_FALSE(takeException(host).pending) << name;
        DWORD type = 0;
        Bytes stored;
        EXPECT_FALSE(scratch.raw(name, &type, &stored)) << name;
    }
    // The loop has already deleted this value, so a second deletion must raise and not pass
    // silently.
    host.call([&] { api.keyDeleteValue(env(), cls(), currentUser, path(), str("doomed"), JNI_FALSE); });
    EXPECT_EQ(takeException(host).message, "Error deleting registry key value");
    EXPECT_JNI_CLEAN(host);
}

// The opening shared by the five value methods: early results and a missing key.
TEST_F(Values, EarlyResultsAndAMissingKeyEndEachMethodAlike) {
    // A known value under the name the rows use. The writing call would change it to "new" and the
    // deleting call would remove it if one of them went on despite a bad argument.
    scratch.setRaw("v", REG_SZ, textBytes("kept"));
    struct Row {
        const char* what;
        // An empty string stands for the scratch key itself, and "absent" for a key below it that
        // the test does not create.
        const char* levels; // null for a null path
        const char* name;   // null for a null name
        // Empty for the null arguments: these end the method quietly, while a missing key raises.
        const char* message;
        // keyGetValueType answers -1 for a null argument but 0 for a missing key, so its two early
        // endings differ in result as well as in exception.
        jint typeResult;
    } rows[] = {
        {"null name", "", nullptr, "", -1},
        {"null path", nullptr, "v", "", -1},
        {"both null", nullptr, nullptr, "", -1},
        {"missing key", "absent", "v", "Error opening registry key", 0},
    };
    for (const Row& row : rows) {
        // A new string is made for each call, or null where the row asks for it. The same two
        // helpers feed all five methods, so they see the same arguments.
        auto p = [&] { return row.levels ? path(row.levels) : nullptr; };
        auto n = [&] { return row.name ? str(row.name) : nullptr; };
        EXPECT_FALSE(host.call([&] { return api.keyHasValue(env(), cls(), currentUser, p(), n()); })) << row.what;
        // The exception is taken after each of the five calls, so that a message is credited to
        // the method that raised it.
        EXPECT_EQ(takeException(host).message, row.message) << row.what;
        EXPECT_EQ(host.call([&] { return api.keyGetValueType(env(), cls(), currentUser, p(), n()); }), row.typeResult)
            << row.what;
        EXPECT_EQ(takeException(host).message, row.message) << row.what;
        EXPECT_EQ(host.call([&] { return api.keyGetValue(env(), cls(), currentUser, p(), n()); }), nullptr) << row.what;
        EXPECT_EQ(takeException(host).message, row.message) << row.what;
        // On the missing key this must raise and not create the key, which the last check of the
        // loop confirms.
        host.call([&] { api.keySetValue(env(), cls(), currentUser, p(), n(), REG_SZ, str("new"), JNI_FALSE); });
        EXPECT_EQ(takeException(host).message, row.message) << row.what;
        // Runs after the write, so both changing methods have had their chance before the stored
        // value is inspected.
        host.call([&] { api.keyDeleteValue(env(), cls(), currentUser, p(), n(), JNI_FALSE); });
        EXPECT_EQ(takeException(host).message, row.message) << row.what;
        EXPECT_JNI_CLEAN(host);
        // Nothing changed, and no key was made.
        DWORD type = 0;
        Bytes stored;
        // A value that is gone would point to keyDeleteValue, and changed bytes in the next check
        // to keySetValue.
        ASSERT_TRUE(scratch.raw("v", &type, &stored)) << row.what;
        EXPECT_EQ(regtest::hex(stored), regtest::hex(textBytes("kept"))) << row.what;
        EXPECT_FALSE(scratch.exists("absent")) << row.what;
    }
}

TEST_F(Values, ThreadsWritingAndReadingTheirOwnValuesOfOneKeyGetTheirOwnBack) {
    constexpr int threads = 4;
    constexpr int rounds = 40;
    // One slot per thread, sized before the threads start. A thread writes to its own slot and the
    // vector does not grow, so no lock is needed.
    std::vector<std::string> problems(threads);
    std::vector<std::thread> workers;
    const std::string keyPath = scratch.path();
    for (int t = 0; t < threads; ++t) {
        // The index is copied because the loop changes it while the thread runs. The other
        // variables are taken by reference and stay alive until the threads are joined.
        workers.emplace_back([&, t] {
            // A JNI environment belongs to a single thread, so the fixture's host cannot be shared
            // here.
            jnihost::Env own;
            jstring p = own.string(keyPath);
            // The threads use one key but separate value names. A wrong answer therefore means
            // that calls mixed up their data, not that one thread overwrote the value of another.
            jstring textName = own.string("text" + std::to_string(t));
            jstring numberName = own.string("number" + std::to_string(t));
            // Stops at the first problem, so the report shows where it began and is not
            // overwritten by later rounds.
            for (int round = 0; round < rounds && problems[t].empty(); ++round) {
                const std::string text = "thread " + std::to_string(t) + " round " + std::to_string(round);
                // Distinct for each thread and round, as 40 rounds stay well below the step of
                // 1000: thread 2 in round 7 writes 2007. A number that came from elsewhere is thus
                // recognised.
                const int32_t number = t * 1000 + round;
                jobject textValue = own.string(text);
                jobject numberValue = own.integer(number);
                own.call([&] {
                    api.keySetValue(own.env(), own.declaringClass(), currentUser, p, textName, REG_SZ, textValue,
                                  JNI_FALSE);
                });
                own.call([&] {
                    api.keySetValue(own.env(), own.declaringClass(), currentUser, p, numberName, REG_DWORD, numberValue,
                                  JNI_FALSE);
                });
                // Both values are read after both writes, so the number is written between the
                // writing and the reading of the text.
                jobject textBack =
                    own.call([&] { return api.keyGetValue(own.env(), own.declaringClass(), currentUser, p, textName); });
                jobject numberBack = own.call(
                    [&] { return api.keyGetValue(own.env(), own.declaringClass(), currentUser, p, numberName); });
                // Checked first, because after an exception the two results say nothing. One check
                // covers the four calls of the round.
                if (own.exceptionPending()) {
                    problems[t] = "raised " + own.exceptionMessage();
                } else if (textBack == nullptr || !own.isString(textBack) ||
                           own.utf8(static_cast<jstring>(textBack)) != text) {
                    // The class is tested before the cast, so an object of another kind is
                    // reported as wrong text and not read as a string.
                    problems[t] = "wrong text in round " + std::to_string(round);
                } else if (numberBack == nullptr || !own.isInteger(numberBack) ||
                           own.intValue(numberBack) != number) {
                    problems[t] = "wrong number in round " + std::to_string(round);
                } else if (!own.violations().empty() || own.outstandingPins() != 0) {
                    problems[t] = support::joined(own.violations());
                }
            }
        });
    }
    // The results may be read after this. It also has to happen before the vector goes away, since
    // destroying a thread that was not joined ends the program.
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (int t = 0; t < threads; ++t) {
        // The threads just record their text; the expectation is checked here, on the main thread,
        // and names the thread it belongs to.
        EXPECT_EQ(problems[t], "") << "thread " << t;
    }
}

} // namespace
