// The environment-change broadcast: what is sent and when, and the rules that
// hold around it for releases, raises, keys and writes.
#include "fixture.h"

#include <functional>
#include <map>

namespace {

using regtest::currentUser;
using regtest::takeException;

// The arguments the tables below share.
class Broadcast : public regtest::RegistryTest {
protected:
    // GoogleTest builds a new fixture object per test, so these strings are made afresh for each
    // one, after the base class that supplies path() and str().
    jstring here = path();
    // No test here creates this key, so rows that use it take the missing-key way through an
    // export.
    jstring absent = path("absent");
    jstring v = str("v");
    jstring t = str("t");
    // Just a name: the value exists only in tests that store it with setRaw first.
    jstring present = str("present");
    jstring absentName = str("absent");
    static constexpr jboolean yes = 1;
    static constexpr jboolean no = 0;
};

// Three witnesses are compared: the log for what was called, the send record for the arguments,
// and the counter for what arrived at a window.
TEST_F(Broadcast, IsOneSendOfEnvironmentToEveryTopLevelWindow) {
    SKIP_ON_UNICODE_BUILD("it records the A registry imports and SendMessageTimeoutA");
    regtest::BroadcastCounter& counter = regtest::BroadcastCounter::instance();
    ASSERT_TRUE(counter.ready()) << "no window: is there an X display?";
    regtest::CallLog log(host);
    ASSERT_TRUE(log.installed());
    // The counter is one instance shared by the tests, so the check below is on the difference and
    // not on the total.
    const int before = counter.count();
    log.begin();
    jint result = host.call([&] { return api.broadcastUpdate(env(), cls()); });
    // The whole text is compared, so any further logged event, such as a key opened on the way,
    // fails here.
    EXPECT_EQ(log.text(), "broadcast");
    const regtest::SendRecord& send = regtest::lastSend();
    EXPECT_EQ(send.calls, 1);
    EXPECT_EQ(send.window, HWND_BROADCAST);
    EXPECT_EQ(send.message, static_cast<UINT>(WM_WININICHANGE));
    EXPECT_EQ(send.wParam, 0u);
    EXPECT_EQ(send.text, "Environment");
    EXPECT_EQ(send.flags, static_cast<UINT>(SMTO_ABORTIFHUNG));
    EXPECT_EQ(send.timeout, 5000u);
    // The windows' own answers are not asked for; the export has just the return value of the send
    // to go by.
    EXPECT_TRUE(send.resultPointerNull);
    EXPECT_NE(result, 0); // Wine's send always succeeds
    // No wait is needed before reading the counter: the send comes back once the windows have
    // handled the message or timed out.
    EXPECT_EQ(counter.count() - before, 1);
    EXPECT_FALSE(takeException(host).pending);
    EXPECT_JNI_CLEAN(host);
}

// A replaced import is a plain function and carries no state, so the test passes it the next
// result through this global.
LRESULT sendResult = 0;
LRESULT WINAPI scriptedSend(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR) { return sendResult; }

// Covers 0, which the test above never sees, and 7, which would come back as 1 if the result were
// reduced to true or false.
TEST_F(Broadcast, UpdateHandsBackTheResultOfTheSend) {
    regtest::ImportPatch hook("user32.dll", support::textImport("SendMessageTimeout").c_str(), reinterpret_cast<void*>(&scriptedSend));
    ASSERT_TRUE(hook.installed());
    for (LRESULT value : {LRESULT{0}, LRESULT{1}, LRESULT{7}}) {
        sendResult = value;
        EXPECT_EQ(host.call([&] { return api.broadcastUpdate(env(), cls()); }), static_cast<jint>(value));
    }
    EXPECT_JNI_CLEAN(host);
}

// How many broadcasts the hidden window sees for each way through the changing methods.
TEST_F(Broadcast, IsSentExactlyWhenAskedUnlessTheCallEndedBeforeItsWork) {
    regtest::BroadcastCounter& counter = regtest::BroadcastCounter::instance();
    ASSERT_TRUE(counter.ready()) << "no window: is there an X display?";
    // Stored once, before the table, and used up by the row that deletes it, so that row works a
    // single time per test.
    scratch.setRaw("present", REG_SZ, {'x', 0});
    jstring k = path("k");
    jstring one = str("1");
    jobject integer = host.integer(1);
    // The flag's argument slot is wider than a jboolean: only its low 8 bits may count.
    using WideSetValue = void JNICALL(JNIEnv*, jclass, jint, jstring, jstring, jint, jobject, jint);
    using WideDelete = jint JNICALL(JNIEnv*, jclass, jint, jstring, jint);
    // With the real signature 0x100 would be narrowed to 0 before the call. The wider type lets
    // the upper bits through: 0x100 and 0x7F00 have a low byte of 0 and must count as false, 0x101
    // has 1 and must count as true.
    auto wideSetValue = reinterpret_cast<WideSetValue*>(reinterpret_cast<void*>(api.keySetValue));
    auto wideDelete = reinterpret_cast<WideDelete*>(reinterpret_cast<void*>(api.keyDelete));
    // The expected figure is an exact count, so a call that broadcasts twice fails as surely as
    // one that stays silent.
    struct Row {
        const char* what;
        int expected;
        std::function<void()> call;
    } rows[] = {
        {"keyDelete of a key, flag true", 1,
         [&] { scratch.create("k"); api.keyDelete(env(), cls(), currentUser, k, yes); }},
        {"keyDelete of a key, flag false", 0,
         [&] { scratch.create("k"); api.keyDelete(env(), cls(), currentUser, k, no); }},
        {"keyDelete of a missing key, flag true (raises)", 1,
         [&] { api.keyDelete(env(), cls(), currentUser, absent, yes); }},
        {"keyDelete of a null path, flag true", 0, [&] { api.keyDelete(env(), cls(), currentUser, nullptr, yes); }},
        {"keySetValue written, flag true", 1,
         [&] { api.keySetValue(env(), cls(), currentUser, here, v, REG_SZ, t, yes); }},
        {"keySetValue written, flag false", 0,
         [&] { api.keySetValue(env(), cls(), currentUser, here, v, REG_SZ, t, no); }},
        {"keySetValue written, flag 0x100", 0,
         [&] { wideSetValue(env(), cls(), currentUser, here, v, REG_SZ, t, 0x100); }},
        {"keySetValue written, flag 0x101", 1,
         [&] { wideSetValue(env(), cls(), currentUser, here, v, REG_SZ, t, 0x101); }},
        {"keyDelete of a key, flag 0x7F00", 0,
         [&] { scratch.create("k"); wideDelete(env(), cls(), currentUser, k, 0x7F00); }},
        {"keySetValue of type 7, flag true (raises)", 1,
         [&] { api.keySetValue(env(), cls(), currentUser, here, v, REG_MULTI_SZ, t, yes); }},
        {"keySetValue of type 11, flag true (raises)", 1,
         [&] { api.keySetValue(env(), cls(), currentUser, here, v, REG_QWORD, integer, yes); }},
        {"keySetValue of a wrong class, flag true (raises)", 1,
         [&] { api.keySetValue(env(), cls(), currentUser, here, v, REG_DWORD, one, yes); }},
        {"keySetValue on a missing key, flag true", 0,
         [&] { api.keySetValue(env(), cls(), currentUser, absent, v, REG_SZ, t, yes); }},
        {"keySetValue with a null name, flag true", 0,
         [&] { api.keySetValue(env(), cls(), currentUser, here, nullptr, REG_SZ, t, yes); }},
        {"keySetValue with a null path, flag true", 0,
         [&] { api.keySetValue(env(), cls(), currentUser, nullptr, v, REG_SZ, t, yes); }},
        {"keyDeleteValue of a value, flag true", 1,
         [&] { api.keyDeleteValue(env(), cls(), currentUser, here, present, yes); }},
        {"keyDeleteValue of a missing value, flag true (raises)", 1,
         [&] { api.keyDeleteValue(env(), cls(), currentUser, here, absentName, yes); }},
        {"keyDeleteValue of a value, flag false", 0,
         [&] { api.keyDeleteValue(env(), cls(), currentUser, here, absentName, no); }},
        {"keyDeleteValue on a missing key, flag true", 0,
         [&] { api.keyDeleteValue(env(), cls(), currentUser, absent, v, yes); }},
        {"keyDeleteValue with a null name, flag true", 0,
         [&] { api.keyDeleteValue(env(), cls(), currentUser, here, nullptr, yes); }},
    };
    for (const Row& row : rows) {
        // Taken per row, so one row's broadcasts cannot be charged to the next.
        const int before = counter.count();
        host.call(row.call);
        EXPECT_EQ(counter.count() - before, row.expected) << row.what;
        // Whether a row raised is not checked here. The exception is taken so that it is not still
        // pending when the next row calls in.
        takeException(host);
        EXPECT_JNI_CLEAN(host);
    }
}

// The rules a caller relies on, whatever order the steps in between take:
// every pin is given back once, and before the raise, except the value name
// that keySetValue holds over its raise; every key opened is closed once; the
// raise and the broadcast come exactly when asked for; and a broadcast comes
// after the write it announces. "" when all hold.
struct Expected {
    // The two flags stand for exact counts: true means one, false means none.
    bool raises;
    bool broadcasts;
    // An upper limit: fewer pins out at the raise also pass.
    int heldOverRaise; // pins still out when the exception is raised
};

// Goes through the events once, keeping running counts, then checks the totals. Each breach adds
// its own piece of text, so one failure message can name several.
std::string brokenRules(const std::vector<regtest::CallLog::Event>& events, const Expected& expected) {
    std::string broken;
    // pins minus releases is what the call holds at that moment. For pin, pin, release, throw,
    // release it is 1 at the throw, which passes with heldOverRaise 1 and fails with 0, though the
    // totals balance in the end.
    int pins = 0;
    int releases = 0;
    int copies = 0; // short strings copied, which hold nothing
    int raises = 0;
    int broadcasts = 0;
    bool writeAfterBroadcast = false;
    // A count per handle, not a set of handles seen, because Windows may give a closed handle's
    // value out again: open, close, open, close runs 1, 0, 1, 0 and is correct.
    std::map<HKEY, int> openKeys;
    for (const regtest::CallLog::Event& event : events) {
        if (event.kind == "pin") {
            ++pins;
        } else if (event.kind == "copy") {
            ++copies;
        } else if (event.kind == "release") {
            ++releases;
        } else if (event.kind == "throw") {
            ++raises;
            // Has to be judged at the event itself, since a release that comes later would hide
            // the breach in the totals.
            if (pins - releases > expected.heldOverRaise) {
                broken += " " + std::to_string(pins - releases) + " pins still out at the raise;";
            }
        } else if (event.kind == "open") {
            ++openKeys[event.key];
        } else if (event.kind == "close") {
            // Compares the count from before the decrement. An unknown handle starts at 0 and is
            // reported, as is the second close of a handle opened once.
            if (openKeys[event.key]-- == 0) {
                broken += " a key closed that the call did not open;";
            }
        } else if (event.kind == "broadcast") {
            ++broadcasts;
        } else if (event.kind == "write" && broadcasts > 0) {
            // Writes ahead of the first broadcast are fine; one after it was not yet in the
            // registry when windows were told to look.
            writeAfterBroadcast = true;
        }
    }
    // Guards against an empty log, which would otherwise pass the balance check below with 0 pins
    // and 0 releases. Copies count too, as short paths leave no pin.
    if (pins + copies == 0) {
        broken += " no pin seen;"; // every row pins its key path
    }
    if (pins != releases) {
        broken += " " + std::to_string(pins) + " pins, " + std::to_string(releases) + " releases;";
    }
    for (const auto& [key, open] : openKeys) {
        // Counts below 0 are left out, having been reported at the close.
        if (open > 0) {
            broken += " a key left open;";
        }
    }
    if (raises != (expected.raises ? 1 : 0)) {
        broken += " " + std::to_string(raises) + " raises;";
    }
    if (broadcasts != (expected.broadcasts ? 1 : 0)) {
        broken += " " + std::to_string(broadcasts) + " broadcasts;";
    }
    if (writeAfterBroadcast) {
        broken += " the broadcast came before the write;";
    }
    return broken;
}

// Unlike the table above, which counts arrivals, this one judges the recorded order of events
// inside each call.
TEST_F(Broadcast, ReleasesKeysRaisesAndBroadcastsKeepTheirRules) {
    SKIP_ON_UNICODE_BUILD("it records the A registry imports and SendMessageTimeoutA");
    scratch.setRaw("present", REG_SZ, {'x', 0});
    // Must be there for the keyCreate row, which raises because the key exists.
    scratch.create("existing");
    regtest::CallLog log(host);
    ASSERT_TRUE(log.installed());
    jstring existing = path("existing");
    jobject bytes = host.byteArray({1});
    // The expectations that rows share. All allow no pin over the raise; the row that does hold
    // one spells out its own.
    const Expected quiet{false, false, 0};
    const Expected raises{true, false, 0};
    const Expected broadcasts{false, true, 0};
    const Expected raisesAndBroadcasts{true, true, 0};
    struct Row {
        const char* what;
        Expected expected;
        std::function<void()> call;
    } rows[] = {
        {"keyExists", quiet, [&] { api.keyExists(env(), cls(), currentUser, here); }},
        {"keyCreate of an existing key", raises, [&] { api.keyCreate(env(), cls(), currentUser, existing); }},
        {"keyDelete of a missing key", raisesAndBroadcasts,
         [&] { api.keyDelete(env(), cls(), currentUser, absent, yes); }},
        {"keyHasSubKeys", quiet, [&] { api.keyHasSubKeys(env(), cls(), currentUser, here); }},
        {"keyHasValues of a missing key", raises, [&] { api.keyHasValues(env(), cls(), currentUser, absent); }},
        {"keyHasValue", quiet, [&] { api.keyHasValue(env(), cls(), currentUser, here, present); }},
        {"keyGetValueType of a missing value", raises,
         [&] { api.keyGetValueType(env(), cls(), currentUser, here, absentName); }},
        {"keyGetValue", quiet, [&] { api.keyGetValue(env(), cls(), currentUser, here, present); }},
        {"keyGetValue of a missing value", raises,
         [&] { api.keyGetValue(env(), cls(), currentUser, here, absentName); }},
        {"keySetValue of text", broadcasts,
         [&] { api.keySetValue(env(), cls(), currentUser, here, v, REG_SZ, t, yes); }},
        {"keySetValue of bytes", broadcasts,
         [&] { api.keySetValue(env(), cls(), currentUser, here, v, REG_BINARY, bytes, yes); }},
        // The value name is given back after the raise, before the broadcast.
        {"keySetValue of type 7", {true, true, 1},
         [&] { api.keySetValue(env(), cls(), currentUser, here, v, REG_MULTI_SZ, t, yes); }},
        {"keySetValue on a missing key", raises,
         [&] { api.keySetValue(env(), cls(), currentUser, absent, v, REG_SZ, t, yes); }},
        {"keyDeleteValue of a missing value", raisesAndBroadcasts,
         [&] { api.keyDeleteValue(env(), cls(), currentUser, here, absentName, yes); }},
    };
    for (const Row& row : rows) {
        // Starts the record for this row, since brokenRules balances pins and keys within a single
        // call.
        log.begin();
        host.call(row.call);
        // The log's text goes into the message because a broken rule is hard to place without the
        // sequence that broke it.
        EXPECT_EQ(brokenRules(log.events(), row.expected), "") << row.what << ": " << log.text();
        takeException(host);
        EXPECT_JNI_CLEAN(host);
    }
}

} // namespace
