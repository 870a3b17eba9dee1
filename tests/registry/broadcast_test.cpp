// The environment-change broadcast: what is sent, when it is sent, and the order
// of releases, closes and broadcasts around it.
#include "fixture.h"

#include <functional>

namespace {

using regtest::currentUser;
using regtest::takeException;

class Broadcast : public regtest::RegistryTest {};

TEST_F(Broadcast, IsOneSendOfEnvironmentToEveryTopLevelWindow) {
    regtest::BroadcastCounter& counter = regtest::BroadcastCounter::instance();
    ASSERT_TRUE(counter.ready()) << "no window: is there an X display?";
    regtest::OrderLog log(host);
    ASSERT_TRUE(log.installed());
    const int before = counter.count();
    log.begin();
    jint result = host.call([&] { return x.broadcastUpdate(env(), cls()); });
    EXPECT_EQ(log.events(), "broadcast");
    const regtest::SendRecord& send = regtest::lastSend();
    EXPECT_EQ(send.calls, 1);
    EXPECT_EQ(send.window, HWND_BROADCAST);
    EXPECT_EQ(send.message, static_cast<UINT>(WM_WININICHANGE));
    EXPECT_EQ(send.wParam, 0u);
    EXPECT_EQ(send.text, "Environment");
    EXPECT_EQ(send.flags, static_cast<UINT>(SMTO_ABORTIFHUNG));
    EXPECT_EQ(send.timeout, 5000u);
    EXPECT_TRUE(send.resultPointerNull);
    EXPECT_NE(result, 0); // Wine's send always succeeds
    EXPECT_EQ(counter.count() - before, 1);
    EXPECT_FALSE(takeException(host).pending);
    EXPECT_JNI_CLEAN(host);
}

LRESULT sendResult = 0;
LRESULT WINAPI scriptedSend(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR) { return sendResult; }

TEST_F(Broadcast, UpdateHandsBackTheResultOfTheSend) {
    regtest::ImportHook hook("user32.dll", "SendMessageTimeoutA", reinterpret_cast<void*>(&scriptedSend));
    ASSERT_TRUE(hook.installed());
    for (LRESULT value : {LRESULT{0}, LRESULT{1}, LRESULT{7}}) {
        sendResult = value;
        EXPECT_EQ(host.call([&] { return x.broadcastUpdate(env(), cls()); }), static_cast<jint>(value));
    }
    EXPECT_JNI_CLEAN(host);
}

// How many broadcasts the hidden window sees for each way through the changing methods.
TEST_F(Broadcast, IsSentExactlyWhenAskedUnlessTheCallEndedBeforeItsWork) {
    regtest::BroadcastCounter& counter = regtest::BroadcastCounter::instance();
    ASSERT_TRUE(counter.ready()) << "no window: is there an X display?";
    scratch.setRaw("present", REG_SZ, {'x', 0});
    jstring here = path();
    jstring absent = path("absent");
    jstring k = path("k");
    jstring v = str("v");
    jstring t = str("t");
    jstring one = str("1");
    jstring present = str("present");
    jstring absentName = str("absent");
    jobject integer = host.integer(1);
    const jboolean yes = 1;
    const jboolean no = 0;
    // The flag's argument slot is wider than a jboolean: only its low 8 bits may count.
    using WideSetValue = void JNICALL(JNIEnv*, jclass, jint, jstring, jstring, jint, jobject, jint);
    using WideDelete = jint JNICALL(JNIEnv*, jclass, jint, jstring, jint);
    auto wideSetValue = reinterpret_cast<WideSetValue*>(reinterpret_cast<void*>(x.keySetValue));
    auto wideDelete = reinterpret_cast<WideDelete*>(reinterpret_cast<void*>(x.keyDelete));
    struct Row {
        const char* what;
        int expected;
        std::function<void()> call;
    } rows[] = {
        {"keyDelete of a key, flag true", 1,
         [&] { scratch.createSub("k"); x.keyDelete(env(), cls(), currentUser, k, yes); }},
        {"keyDelete of a key, flag false", 0,
         [&] { scratch.createSub("k"); x.keyDelete(env(), cls(), currentUser, k, no); }},
        {"keyDelete of a missing key, flag true (raises)", 1,
         [&] { x.keyDelete(env(), cls(), currentUser, absent, yes); }},
        {"keyDelete of a null path, flag true", 0, [&] { x.keyDelete(env(), cls(), currentUser, nullptr, yes); }},
        {"keySetValue written, flag true", 1,
         [&] { x.keySetValue(env(), cls(), currentUser, here, v, REG_SZ, t, yes); }},
        {"keySetValue written, flag false", 0,
         [&] { x.keySetValue(env(), cls(), currentUser, here, v, REG_SZ, t, no); }},
        {"keySetValue written, flag 0x100", 0,
         [&] { wideSetValue(env(), cls(), currentUser, here, v, REG_SZ, t, 0x100); }},
        {"keySetValue written, flag 0x101", 1,
         [&] { wideSetValue(env(), cls(), currentUser, here, v, REG_SZ, t, 0x101); }},
        {"keyDelete of a key, flag 0x7F00", 0,
         [&] { scratch.createSub("k"); wideDelete(env(), cls(), currentUser, k, 0x7F00); }},
        {"keySetValue of type 7, flag true (raises)", 1,
         [&] { x.keySetValue(env(), cls(), currentUser, here, v, REG_MULTI_SZ, t, yes); }},
        {"keySetValue of type 11, flag true (raises)", 1,
         [&] { x.keySetValue(env(), cls(), currentUser, here, v, REG_QWORD, integer, yes); }},
        {"keySetValue of a wrong class, flag true (raises)", 1,
         [&] { x.keySetValue(env(), cls(), currentUser, here, v, REG_DWORD, one, yes); }},
        {"keySetValue on a missing key, flag true", 0,
         [&] { x.keySetValue(env(), cls(), currentUser, absent, v, REG_SZ, t, yes); }},
        {"keySetValue with a null name, flag true", 0,
         [&] { x.keySetValue(env(), cls(), currentUser, here, nullptr, REG_SZ, t, yes); }},
        {"keySetValue with a null path, flag true", 0,
         [&] { x.keySetValue(env(), cls(), currentUser, nullptr, v, REG_SZ, t, yes); }},
        {"keyDeleteValue of a value, flag true", 1,
         [&] { x.keyDeleteValue(env(), cls(), currentUser, here, present, yes); }},
        {"keyDeleteValue of a missing value, flag true (raises)", 1,
         [&] { x.keyDeleteValue(env(), cls(), currentUser, here, absentName, yes); }},
        {"keyDeleteValue of a value, flag false", 0,
         [&] { x.keyDeleteValue(env(), cls(), currentUser, here, absentName, no); }},
        {"keyDeleteValue on a missing key, flag true", 0,
         [&] { x.keyDeleteValue(env(), cls(), currentUser, absent, v, yes); }},
        {"keyDeleteValue with a null name, flag true", 0,
         [&] { x.keyDeleteValue(env(), cls(), currentUser, here, nullptr, yes); }},
    };
    for (const Row& row : rows) {
        const int before = counter.count();
        host.call(row.call);
        EXPECT_EQ(counter.count() - before, row.expected) << row.what;
        takeException(host);
        EXPECT_JNI_CLEAN(host);
    }
}

// Releases of pinned strings, key closes, raises and broadcasts, in the order the DLL makes them.
TEST_F(Broadcast, ReleasesClosesRaisesAndBroadcastsComeInTheirOrder) {
    scratch.setRaw("present", REG_SZ, {'x', 0});
    scratch.createSub("existing");
    regtest::OrderLog log(host);
    ASSERT_TRUE(log.installed());
    jstring here = path();
    jstring absent = path("absent");
    jstring existing = path("existing");
    jstring v = str("v");
    jstring t = str("t");
    jstring present = str("present");
    jstring absentName = str("absent");
    jobject bytes = host.byteArray({1});
    const jboolean yes = 1;
    struct Row {
        const char* what;
        const char* events;
        std::function<void()> call;
    } rows[] = {
        {"keyExists", "close release", [&] { x.keyExists(env(), cls(), currentUser, here); }},
        {"keyCreate of an existing key", "release close throw",
         [&] { x.keyCreate(env(), cls(), currentUser, existing); }},
        {"keyDelete of a missing key", "release throw broadcast",
         [&] { x.keyDelete(env(), cls(), currentUser, absent, yes); }},
        {"keyHasSubKeys", "release close", [&] { x.keyHasSubKeys(env(), cls(), currentUser, here); }},
        {"keyHasValues of a missing key", "release throw",
         [&] { x.keyHasValues(env(), cls(), currentUser, absent); }},
        {"keyHasValue", "release release close",
         [&] { x.keyHasValue(env(), cls(), currentUser, here, present); }},
        {"keyGetValueType of a missing value", "release close release throw",
         [&] { x.keyGetValueType(env(), cls(), currentUser, here, absentName); }},
        {"keyGetValue", "release close release",
         [&] { x.keyGetValue(env(), cls(), currentUser, here, present); }},
        {"keyGetValue of a missing value", "release close release throw",
         [&] { x.keyGetValue(env(), cls(), currentUser, here, absentName); }},
        {"keySetValue of text", "release release release broadcast close",
         [&] { x.keySetValue(env(), cls(), currentUser, here, v, REG_SZ, t, yes); }},
        {"keySetValue of bytes", "release release release broadcast close",
         [&] { x.keySetValue(env(), cls(), currentUser, here, v, REG_BINARY, bytes, yes); }},
        {"keySetValue of type 7", "release throw release broadcast close",
         [&] { x.keySetValue(env(), cls(), currentUser, here, v, REG_MULTI_SZ, t, yes); }},
        {"keySetValue on a missing key", "release throw",
         [&] { x.keySetValue(env(), cls(), currentUser, absent, v, REG_SZ, t, yes); }},
        {"keyDeleteValue of a missing value", "release release throw broadcast close",
         [&] { x.keyDeleteValue(env(), cls(), currentUser, here, absentName, yes); }},
    };
    for (const Row& row : rows) {
        log.begin();
        host.call(row.call);
        EXPECT_EQ(log.events(), row.events) << row.what;
        takeException(host);
        EXPECT_JNI_CLEAN(host);
    }
}

} // namespace
