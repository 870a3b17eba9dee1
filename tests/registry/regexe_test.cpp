// Cross-checks with a program that is not ours: Wine's reg.exe reads what the
// DLL wrote and writes what the DLL reads; and the registry view of each width.
#include "fixture.h"

#include <map>
#include <sstream>

namespace {

using regtest::Bytes;
using regtest::currentUser;
using regtest::takeException;

// One value line of a listing, kept as the text reg.exe printed. Numbers stay unparsed, so a test
// compares them as strings such as "0xffffffff".
struct Listed {
    std::string type;
    std::string data;
};

// The values of one key as `reg query` lists them: "    name    REG_TYPE    data".
std::map<std::string, Listed> listedValues(const std::string& output) {
    std::map<std::string, Listed> values;
    std::istringstream lines(output);
    std::string line;
    // Four spaces are both the indent and the column separator. Single spaces inside a column do
    // not split it, so "plain text" stays one piece of data.
    const std::string gap = "    ";
    while (std::getline(lines, line)) {
        // getline cuts at the line feed alone, so a CRLF line still ends in a carriage return.
        // Left there, it would become part of the data and break the comparison.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Headings and blank lines lack the indent and are passed over. A line shorter than four
        // characters is compared as far as it goes and does not throw.
        if (line.compare(0, gap.size(), gap) != 0) {
            continue;
        }
        // The search starts behind the indent, or it would find the indent itself. In "    number
        // REG_DWORD    0xffffffff" typeAt is 10 and dataAt is 23, which gives the name "number", a
        // type of 23 - 10 - 4 = 9 characters and the data from position 27.
        const size_t typeAt = line.find(gap, gap.size());
        if (typeAt == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(gap.size(), typeAt - gap.size());
        const size_t dataAt = line.find(gap, typeAt + gap.size());
        Listed listed;
        listed.type = line.substr(typeAt + gap.size(), dataAt == std::string::npos ? std::string::npos
                                                                                   : dataAt - typeAt - gap.size());
        // A line that stops after its type has no second separator; the type then runs to the end
        // of the line and the data is empty.
        listed.data = dataAt == std::string::npos ? "" : line.substr(dataAt + gap.size());
        values[name] = listed;
    }
    return values;
}

class RegExe : public regtest::RegistryTest {
protected:
    // reg.exe wants the root key and the path in one string, while the exports take the root as a
    // separate argument.
    std::string keyName() { return "HKCU\\" + scratch.path(); }
};

TEST_F(RegExe, ReadsWhatTheDllWroteWithItsTypeAndData) {
    // The data column shows how the number was stored: 258 written as 02 01 00 00 is listed as
    // 0x102, while bytes in the opposite order would be listed as 0x2010000.
    struct Row {
        const char* name;
        jint type;
        jobject value;
        const char* listedType;
        const char* listedData;
    } rows[] = {
        {"text", REG_SZ, str("plain text"), "REG_SZ", "plain text"},
        {"expandable", REG_EXPAND_SZ, str("%SystemRoot%\\x"), "REG_EXPAND_SZ", "%SystemRoot%\\x"},
        {"binary", REG_BINARY, host.byteArray({0xDE, 0xAD, 0xBE, 0xEF}), "REG_BINARY", "DEADBEEF"},
        {"none", REG_NONE, host.byteArray({0x01, 0x02}), "REG_NONE", "0102"},
        {"number", REG_DWORD, host.integer(-1), "REG_DWORD", "0xffffffff"},
        // Stored little-endian, which is also how Wine's reg.exe reads type 5.
        {"bigEndian", REG_DWORD_BIG_ENDIAN, host.integer(258), "REG_DWORD_BIG_ENDIAN", "0x102"},
        {"", REG_SZ, str("default"), "REG_SZ", "default"},
    };
    for (const Row& row : rows) {
        jstring name = str(row.name);
        jstring p = path();
        host.call([&] { api.keySetValue(env(), cls(), currentUser, p, name, row.type, row.value, JNI_FALSE); });
        EXPECT_FALSE(takeException(host).pending) << row.name;
    }
    EXPECT_JNI_CLEAN(host);
    // Starts as a failure code, so a run that leaves it unset does not pass the check for 0.
    DWORD status = 1;
    std::map<std::string, Listed> listed = listedValues(regtest::runReg("query \"" + keyName() + "\"", false, &status));
    EXPECT_EQ(status, 0u);
    for (const Row& row : rows) {
        // The default value has an empty name in the API, but reg.exe prints a placeholder for it.
        const std::string shown = *row.name ? row.name : "(Default)";
        // This must come before the lookups below: operator[] would insert an empty entry for a
        // missing name and report a wrong type instead of a missing value.
        ASSERT_TRUE(listed.count(shown)) << shown;
        EXPECT_EQ(listed[shown].type, row.listedType) << shown;
        EXPECT_EQ(listed[shown].data, row.listedData) << shown;
    }
}

TEST_F(RegExe, WritesWhatTheDllReadsWithTheAnswersOfItsType) {
    // keyGetValue expands the text when it reads, in this process, so the variable has to be set
    // here before the loop.
    SetEnvironmentVariableA("ORVIWIN_TEST_PLACE", "there");
    struct Row {
        const char* name;
        const char* addArguments; // after /v NAME (or /ve for the default value)
        jint type;
        std::string read; // describe() of keyGetValue; "" to take it from the stored bytes
        const char* message;
    } rows[] = {
        {"multi", "/t REG_MULTI_SZ /d a\\0b", REG_MULTI_SZ, "null", "Unsupported data type"},
        {"qword", "/t REG_QWORD /d 0x1122334455667788", REG_QWORD, "null", "Unsupported data type"},
        {"expandable", "/t REG_EXPAND_SZ /d %ORVIWIN_TEST_PLACE%\\x", REG_EXPAND_SZ, "string:there\\x", ""},
        {"number", "/t REG_DWORD /d 4294967295", REG_DWORD, "int:-1", ""},
        {"binary", "/t REG_BINARY /d 00ff10", REG_BINARY, "bytes:00FF10", ""},
        // Whatever byte order reg.exe stores, the DLL reads the bytes little-endian.
        {"bigEndian", "/t REG_DWORD_BIG_ENDIAN /d 16909060", REG_DWORD_BIG_ENDIAN, "", ""},
        {"", "/t REG_SZ /d written-by-reg", REG_SZ, "string:written-by-reg", ""},
    };
    for (const Row& row : rows) {
        const std::string value = *row.name ? std::string("/v ") + row.name : std::string("/ve");
        DWORD status = 1;
        // With /f reg.exe overwrites without asking; a prompt would leave the run waiting for an
        // answer.
        regtest::runReg("add \"" + keyName() + "\" " + value + " " + row.addArguments + " /f", false, &status);
        ASSERT_EQ(status, 0u) << row.name;
        std::string expected = row.read;
        // Taken by the bigEndian row, whose expected number follows from the stored bytes.
        // 16909060 is 0x01020304: stored as 04 03 02 01 it reads back as 16909060, stored as 01 02
        // 03 04 it reads as 67305985.
        if (expected.empty()) {
            DWORD type = 0;
            Bytes stored;
            ASSERT_TRUE(scratch.raw(row.name, &type, &stored));
            ASSERT_EQ(stored.size(), 4u);
            // The top byte is made unsigned before the shift, because a byte of 0x80 or more
            // shifted by 24 does not fit in an int. The lower three fit.
            const int32_t little = static_cast<int32_t>(stored[0] | stored[1] << 8 | stored[2] << 16 |
                                                        static_cast<uint32_t>(stored[3]) << 24);
            expected = "int:" + std::to_string(little);
        }
        jstring name = str(row.name);
        jstring p = path();
        // The type is reported without an exception even for REG_MULTI_SZ and REG_QWORD, which
        // keyGetValue refuses below.
        EXPECT_EQ(host.call([&] { return api.keyGetValueType(env(), cls(), currentUser, p, name); }), row.type)
            << row.name;
        EXPECT_FALSE(takeException(host).pending) << row.name;
        jobject got = host.call([&] { return api.keyGetValue(env(), cls(), currentUser, p, name); });
        EXPECT_EQ(regtest::describe(host, got), expected) << row.name;
        EXPECT_EQ(takeException(host).message, row.message) << row.name;
        EXPECT_JNI_CLEAN(host);
    }
}

// No registry-view flag is added: each width works in its own process's view,
// as the 64-bit reg.exe sees it.
TEST(RegistryView, AValueUnderLocalMachineLandsInTheViewOfTheDllsWidth) {
    jnihost::Env host;
    const exports::Natives& api = support::natives();
    regtest::ScratchKey machine(HKEY_LOCAL_MACHINE);
    jstring p = host.string(machine.sub("fromDll"));
    jstring name = host.string(std::string("view"));
    jstring text = host.string(std::string("written by the DLL"));
    // The key has to be made first, since keySetValue raises for a missing key and does not create
    // it.
    EXPECT_EQ(host.call([&] { return api.keyCreate(host.env(), host.declaringClass(), regtest::localMachine, p); }), 0);
    host.call([&] {
        api.keySetValue(host.env(), host.declaringClass(), regtest::localMachine, p, name, REG_SZ, text, JNI_FALSE);
    });
    EXPECT_FALSE(takeException(host).pending);
    EXPECT_JNI_CLEAN(host);

    // Seen from a 64-bit process, the 32-bit view of HKLM\Software lies under WOW6432Node, so
    // these two paths name the same key in the two views.
    const std::string wowKey = "HKLM\\Software\\WOW6432Node\\" + machine.name() + "\\fromDll";
    const std::string nativeKey = "HKLM\\Software\\" + machine.name() + "\\fromDll";
    const std::string wow = regtest::runReg("query \"" + wowKey + "\" /v view", true);
    const std::string native = regtest::runReg("query \"" + nativeKey + "\" /v view", true);
    // A process loads DLLs of its own width, so the pointer size of the test is also that of the
    // DLL.
    if (sizeof(void*) == 4) {
        EXPECT_NE(wow.find("written by the DLL"), std::string::npos) << wow;
        // Wine mirrors keys made in the 32-bit view into the 64-bit one, so the
        // value's absence from the 64-bit view cannot be shown here.
    } else {
        EXPECT_NE(native.find("written by the DLL"), std::string::npos) << native;
        // A query for a key that does not exist gives output without the text, so this holds
        // whether the key or just the value is missing from the 32-bit view.
        EXPECT_EQ(wow.find("written by the DLL"), std::string::npos) << wow;
    }
}

} // namespace
