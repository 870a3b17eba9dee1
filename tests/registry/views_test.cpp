// The registry methods with a chosen view, the listings, REG_MULTI_SZ and
// REG_QWORD, and the watch, against Wine's registry and its reg.exe.
#include "fixture.h"
#include "handles.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

namespace {

using regtest::Bytes;
using regtest::currentUser;
using regtest::localMachine;
using regtest::runReg;
using regtest::takeException;

constexpr jint view64 = KEY_WOW64_64KEY;
constexpr jint view32 = KEY_WOW64_32KEY;

class Views : public regtest::RegistryTest {
protected:
    // A key of the test's own under HKLM\Software, made by reg.exe of the
    // 64-bit side in the view named, and removed from both views at the end.
    std::string machineKey = "Software\\orviwin-view-" + std::to_string(GetCurrentProcessId());
    void TearDown() override {
        runReg("delete \"HKLM\\" + machineKey + "\" /f /reg:64", true);
        runReg("delete \"HKLM\\" + machineKey + "\" /f /reg:32", true);
    }

    std::vector<std::string> strings(jobject array) {
        std::vector<std::string> found;
        for (jobject element : host.elements(array)) {
            found.push_back(host.utf8(static_cast<jstring>(element)));
        }
        return found;
    }
};

// The case the views exist for: a 64-bit installer wrote the product's
// setting under HKLM\SOFTWARE. A 32-bit process does not find it in its own
// view, and reads it in the 64-bit one; a 64-bit process reads it in its own.
TEST_F(Views, ASettingThatA64BitProcessWroteIsReadInThe64BitView) {
    ASSERT_NE(runReg("add \"HKLM\\" + machineKey + "\" /v Setting /t REG_SZ /d from64 /f /reg:64", true), "");
    jstring p = str(machineKey);
    jstring name = str("Setting");

    jobject own = host.call([&] { return api.keyGetValue(env(), cls(), localMachine, p, name); });
    const regtest::Raised ownRaised = takeException(host);
    if (sizeof(void*) == 4) {
        EXPECT_EQ(own, nullptr);
        EXPECT_EQ(ownRaised.message, "Error opening registry key");
    } else {
        EXPECT_EQ(regtest::describe(host, own), "string:from64");
    }
    jobject viewed = host.call([&] { return api.keyGetValueView(env(), cls(), localMachine, p, name, view64); });
    EXPECT_EQ(regtest::describe(host, viewed), "string:from64");
    EXPECT_FALSE(takeException(host).pending);
    EXPECT_JNI_CLEAN(host);
}

// Each process writes into the view it names, as reg.exe's /reg:64 and
// /reg:32 see them, whatever its own width.
TEST_F(Views, EachWriteLandsInTheViewItNames) {
    struct Case {
        jint view;
        const char* value;
        const char* regView;
    };
    for (const Case& c : {Case{view64, "in64", "/reg:64"}, Case{view32, "in32", "/reg:32"}}) {
        jstring p = str(machineKey + "\\" + c.value);
        EXPECT_EQ(host.call([&] { return api.keyCreateView(env(), cls(), localMachine, p, c.view); }), 0);
        host.call([&] {
            api.keySetValueView(env(), cls(), localMachine, p, str("v"), REG_SZ, str(c.value), JNI_FALSE, c.view);
        });
        EXPECT_FALSE(takeException(host).pending) << c.value;
        const std::string seen =
            runReg("query \"HKLM\\" + machineKey + "\\" + c.value + "\" /v v " + c.regView, true);
        EXPECT_NE(seen.find(c.value), std::string::npos) << c.regView << ": " << seen;
        EXPECT_TRUE(host.call([&] { return api.keyExistsView(env(), cls(), localMachine, p, c.view); }));
    }
    // The 64-bit view's key is not in the 32-bit view (Wine mirrors only the other way).
    EXPECT_FALSE(host.call(
        [&] { return api.keyExistsView(env(), cls(), localMachine, str(machineKey + "\\in64"), view32); }));
    // A tree deleted in one view is gone from it and left in the other.
    runReg("add \"HKLM\\" + machineKey + "\\in64\\below\\deeper\" /v x /t REG_DWORD /d 1 /f /reg:32", true);
    runReg("add \"HKLM\\" + machineKey + "\\in64\\below\\deeper\" /v x /t REG_DWORD /d 1 /f /reg:64", true);
    EXPECT_EQ(host.call([&] {
                  return api.keyDeleteView(env(), cls(), localMachine, str(machineKey + "\\in64"), JNI_FALSE, view64);
              }),
              0);
    EXPECT_FALSE(takeException(host).pending);
    EXPECT_EQ(runReg("query \"HKLM\\" + machineKey + "\\in64\" /reg:64", true).find("below"), std::string::npos);
    EXPECT_NE(runReg("query \"HKLM\\" + machineKey + "\\in64\" /reg:32", true).find("below"), std::string::npos);
    EXPECT_JNI_CLEAN(host);
}

TEST_F(Views, EveryValueMethodWorksInTheView) {
    runReg("add \"HKLM\\" + machineKey + "\" /v n /t REG_DWORD /d 5 /f /reg:64", true);
    jstring p = str(machineKey);
    jstring n = str("n");
    EXPECT_TRUE(host.call([&] { return api.keyHasValueView(env(), cls(), localMachine, p, n, view64); }));
    EXPECT_EQ(host.call([&] { return api.keyGetValueTypeView(env(), cls(), localMachine, p, n, view64); }), REG_DWORD);
    host.call([&] { api.keyDeleteValueView(env(), cls(), localMachine, p, n, JNI_FALSE, view64); });
    EXPECT_FALSE(takeException(host).pending);
    EXPECT_FALSE(host.call([&] { return api.keyHasValueView(env(), cls(), localMachine, p, n, view64); }));
    EXPECT_JNI_CLEAN(host);
}

// ---- Listing ----

TEST_F(Views, ListsEverySubkeyWholeWhateverItsNumberAndLength) {
    std::set<std::string> made;
    for (int i = 0; i < 300; ++i) {
        std::string name = "k" + std::to_string(i);
        if (i % 50 == 0) {
            name += std::string(200 - name.size(), 'L'); // a long key name
        }
        scratch.create("many\\" + name);
        made.insert(name);
    }
    jobject listed = host.call([&] { return api.keyListSubKeysView(env(), cls(), currentUser, path("many"), 0); });
    EXPECT_FALSE(takeException(host).pending);
    std::vector<std::string> names = strings(listed);
    EXPECT_EQ(names.size(), made.size());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), made);
    // An empty key lists nothing.
    scratch.create("empty");
    jobject none = host.call([&] { return api.keyListSubKeysView(env(), cls(), currentUser, path("empty"), 0); });
    EXPECT_TRUE(host.isObjectArray(none, "[Ljava/lang/String;"));
    EXPECT_TRUE(host.elements(none).empty());
    EXPECT_JNI_CLEAN(host);
}

TEST_F(Views, ListsValuesWithTheirTypesAndTheDefaultValueAsItIs) {
    scratch.create("vals");
    const std::string longest(16383, 'v'); // the longest value name
    scratch.setRaw("vals", "dword", REG_DWORD, {1, 0, 0, 0});
    scratch.setRaw("vals", longest, REG_BINARY, {1});
    scratch.setRaw("vals", "list", REG_MULTI_SZ, {'a', 0, 0});
    auto listValues = [&] {
        jobject pair = host.call([&] { return api.keyListValuesView(env(), cls(), currentUser, path("vals"), 0); });
        EXPECT_FALSE(takeException(host).pending);
        std::vector<jobject> both = host.elements(pair);
        std::map<std::string, int32_t> found;
        if (both.size() == 2) {
            std::vector<std::string> names = strings(both[0]);
            std::vector<int32_t> types = host.ints(both[1]);
            EXPECT_EQ(names.size(), types.size());
            for (size_t i = 0; i < names.size() && i < types.size(); ++i) {
                found[names[i]] = types[i];
            }
        } else {
            ADD_FAILURE() << "not a pair";
        }
        return found;
    };
    std::map<std::string, int32_t> without = listValues();
    EXPECT_EQ(without, (std::map<std::string, int32_t>{{"dword", REG_DWORD}, {longest, REG_BINARY}, {"list", REG_MULTI_SZ}}));
    // The default value is listed, as the empty name, only once it is set.
    scratch.setRaw("vals", "", REG_SZ, {'d', 0});
    std::map<std::string, int32_t> with = listValues();
    EXPECT_EQ(with.size(), 4u);
    EXPECT_EQ(with.count(""), 1u);
    EXPECT_JNI_CLEAN(host);
}

// Windows lists by position: a key that changes meanwhile must give a list
// with no hole, no doubled name and no cut one, or a clear error.
TEST_F(Views, AKeyChangingWhileListedGivesAConsistentListOrAClearError) {
    std::set<std::string> stable;
    for (int i = 0; i < 40; ++i) {
        stable.insert("s" + std::to_string(i));
        scratch.create("churn\\s" + std::to_string(i));
    }
    std::atomic<bool> stop{false};
    const std::string churnPath = scratch.sub("churn");
    std::thread churn([&] {
        for (int i = 0; !stop.load(); ++i) {
            const std::string name = churnPath + "\\c" + std::to_string(i % 7);
            HKEY key = nullptr;
            if (RegCreateKeyExA(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr) == ERROR_SUCCESS) {
                RegCloseKey(key);
            }
            RegDeleteKeyA(HKEY_CURRENT_USER, (churnPath + "\\c" + std::to_string((i + 3) % 7)).c_str());
            Sleep(1); // a busy key, not one that never holds still
        }
    });
    int listedWhole = 0;
    int refused = 0;
    for (int round = 0; round < 200; ++round) {
        jobject listed = host.call([&] { return api.keyListSubKeysView(env(), cls(), currentUser, path("churn"), 0); });
        const regtest::Raised raised = takeException(host);
        if (raised.pending) {
            EXPECT_EQ(raised.message, "Registry key changed while listing");
            ++refused;
            continue;
        }
        ++listedWhole;
        std::vector<std::string> names = strings(listed);
        std::set<std::string> unique(names.begin(), names.end());
        EXPECT_EQ(unique.size(), names.size()) << "a doubled name";
        for (const std::string& s : stable) {
            EXPECT_EQ(unique.count(s), 1u) << "a hole: " << s;
        }
        for (const std::string& name : names) {
            EXPECT_TRUE(stable.count(name) == 1 || (name.size() == 2 && name[0] == 'c')) << "a cut name: " << name;
        }
        host.dropLocals();
    }
    stop = true;
    churn.join();
    // How often each answer came depends on the machine's load; once the key
    // holds still, the listing is whole and is the key's state.
    std::printf("listed whole %d times, refused %d times\n", listedWhole, refused);
    jobject still = host.call([&] { return api.keyListSubKeysView(env(), cls(), currentUser, path("churn"), 0); });
    EXPECT_FALSE(takeException(host).pending);
    std::vector<std::string> names = strings(still);
    std::set<std::string> direct;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, churnPath.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    char name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        direct.insert(name);
    }
    RegCloseKey(key);
    EXPECT_EQ(names.size(), direct.size());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), direct);
    EXPECT_JNI_CLEAN(host);
}

// ---- REG_MULTI_SZ and REG_QWORD ----

TEST_F(Views, ListsAndLongsCrossWithRegExeBothWays) {
    const std::string key = "HKCU\\" + scratch.path();
    runReg("add \"" + key + "\" /v fromReg /t REG_MULTI_SZ /d \"one\\0two\" /f");
    runReg("add \"" + key + "\" /v big /t REG_QWORD /d 0x123456789ABCDEF0 /f");
    jobject list = host.call([&] { return api.keyGetValueView(env(), cls(), currentUser, path(), str("fromReg"), 0); });
    EXPECT_EQ(strings(list), (std::vector<std::string>{"one", "two"}));
    jobject big = host.call([&] { return api.keyGetValueView(env(), cls(), currentUser, path(), str("big"), 0); });
    EXPECT_TRUE(host.isLong(big));
    EXPECT_EQ(host.longValue(big), 0x123456789ABCDEF0LL);
    // The plain methods keep their answers for both types.
    EXPECT_EQ(host.call([&] { return api.keyGetValue(env(), cls(), currentUser, path(), str("big")); }), nullptr);
    EXPECT_EQ(takeException(host).message, "Unsupported data type");

    host.call([&] {
        api.keySetValueView(env(), cls(), currentUser, path(), str("toReg"), REG_MULTI_SZ,
                            host.stringArray({u"x", u"yz"}), JNI_FALSE, 0);
    });
    host.call([&] {
        api.keySetValueView(env(), cls(), currentUser, path(), str("q"), REG_QWORD, host.longObject(-1), JNI_FALSE, 0);
    });
    EXPECT_FALSE(takeException(host).pending);
    const std::string shown = runReg("query \"" + key + "\"");
    EXPECT_NE(shown.find("REG_MULTI_SZ    x\\0yz"), std::string::npos) << shown;
    // Wine's reg.exe shows no REG_QWORD data: the bytes are read directly.
    Bytes stored;
    DWORD type = 0;
    ASSERT_TRUE(scratch.raw("toReg", &type, &stored));
    EXPECT_EQ(regtest::hex(stored), "7800797A0000"); // ends in its double terminator
    ASSERT_TRUE(scratch.raw("q", &type, &stored));
    EXPECT_EQ(type, static_cast<DWORD>(REG_QWORD));
    EXPECT_EQ(regtest::hex(stored), "FFFFFFFFFFFFFFFF");
    EXPECT_JNI_CLEAN(host);
}

// A malformed list is read as what it holds, never past its bytes: the
// DLL's buffers end at a no-access page.
TEST_F(Views, AMalformedListReadsAsWhatItHoldsWithoutAReadPastIt) {
    SKIP_ON_UNICODE_BUILD("the stand-in bytes are the default build's ANSI text");
    struct Case {
        Bytes stored;
        std::vector<std::string> read;
    };
    const Case cases[] = {
        {{'a', 'b'}, {"ab"}},
        {{'a', 0, 'b'}, {"a", "b"}},
        {{'a', 0, 'b', 0}, {"a", "b"}},
        {{0}, {}},
        {{}, {}},
    };
    regtest::GuardedAllocator guard;
    ASSERT_TRUE(guard.installed());
    for (const Case& c : cases) {
        scratch.setRaw("bad", REG_MULTI_SZ, c.stored);
        jobject got = host.call([&] { return api.keyGetValueView(env(), cls(), currentUser, path(), str("bad"), 0); });
        EXPECT_FALSE(takeException(host).pending) << regtest::hex(c.stored);
        EXPECT_EQ(strings(got), c.read) << regtest::hex(c.stored);
    }
    EXPECT_EQ(guard.outstanding(), 0);
    EXPECT_JNI_CLEAN(host);
}

// ---- Waiting for a change ----

class Watch : public regtest::RegistryTest {
protected:
    jlong open(const std::string& levels, bool subtree) {
        scratch.create(levels);
        return host.call([&] { return api.keyWatchOpen(env(), cls(), currentUser, path(levels), subtree, 0); });
    }
    jint wait(jlong watch, jint timeout) {
        return host.call([&] { return api.keyWatchWait(env(), cls(), watch, timeout); });
    }
    void close(jlong watch) { api.keyWatchClose(env(), cls(), watch); }
};

TEST_F(Watch, AnswersAChangeATimeOutAndAChangeBetweenTwoWaits) {
    const support::HandleSet keysBefore = support::liveHandles("Key");
    const support::HandleSet eventsBefore = support::liveHandles("Event");
    jlong watch = open("w", false);
    ASSERT_NE(watch, 0);
    EXPECT_EQ(wait(watch, 0), 1); // nothing changed yet
    scratch.setRaw("w", "v", REG_DWORD, {1, 0, 0, 0});
    EXPECT_EQ(wait(watch, 5000), 0);
    EXPECT_EQ(wait(watch, 50), 1);
    // A change while no wait runs is kept for the next one.
    scratch.setRaw("w", "v", REG_DWORD, {2, 0, 0, 0});
    EXPECT_EQ(wait(watch, 5000), 0);
    close(watch);
    EXPECT_FALSE(takeException(host).pending);
    EXPECT_EQ(support::liveHandles("Key"), keysBefore);
    EXPECT_EQ(support::liveHandles("Event"), eventsBefore);
    EXPECT_JNI_CLEAN(host);
}

TEST_F(Watch, TheSubtreeCountsOnlyWhenAskedFor) {
    for (bool subtree : {false, true}) {
        jlong watch = open("t\\below", subtree);
        ASSERT_NE(watch, 0);
        jlong top = host.call([&] { return api.keyWatchOpen(env(), cls(), currentUser, path("t"), subtree, 0); });
        scratch.setRaw("t\\below", "v", REG_DWORD, {1, 0, 0, 0});
        EXPECT_EQ(wait(top, 500), subtree ? 0 : 1) << subtree;
        EXPECT_EQ(wait(watch, 5000), 0) << subtree;
        close(top);
        close(watch);
        scratch.removeBelow("t");
    }
    EXPECT_JNI_CLEAN(host);
}

TEST_F(Watch, AnotherThreadEndsAWaitEarlyAndADeletedKeyEndsIt) {
    jlong watch = open("c", false);
    ASSERT_NE(watch, 0);
    std::thread canceller([&] {
        Sleep(200);
        jnihost::Env other;
        api.keyWatchCancel(other.env(), other.declaringClass(), watch);
    });
    const DWORD started = GetTickCount();
    EXPECT_EQ(wait(watch, 20000), 2);
    EXPECT_LT(GetTickCount() - started, 10000u);
    canceller.join();
    close(watch);

    watch = open("d", false);
    ASSERT_NE(watch, 0);
    std::thread deleter([&] {
        Sleep(200);
        scratch.removeBelow("d");
    });
    EXPECT_EQ(wait(watch, 20000), 3);
    deleter.join();
    EXPECT_EQ(wait(watch, 0), 3); // and stays so
    close(watch);
    EXPECT_FALSE(takeException(host).pending);
    EXPECT_JNI_CLEAN(host);
}

} // namespace
