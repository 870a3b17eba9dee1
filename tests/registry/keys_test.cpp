// Whole keys: existence, creation, deletion, and whether a key has subkeys or values.
#include "fixture.h"

#include <shlwapi.h>

#include <functional>
#include <type_traits>
#include <vector>

namespace {

using regtest::currentUser;
using regtest::Raised;
using regtest::takeException;

// Gives these tests a suite name of their own; googletest builds a new fixture, and with it a new
// host and scratch key, for each test.
class Keys : public regtest::RegistryTest {};

// A handle value that is no open key and no predefined root.
constexpr jint bogusRoot = 0x00ABCDE0;

// The locked row fixes the meaning of the answer: that key is there, yet the result is false,
// because it cannot be opened for reading.
TEST_F(Keys, ExistsIsTrueOnlyForAKeyThatCanBeReadAndNeverRaises) {
    scratch.create("present");
    scratch.lock("locked");
    struct Row {
        const char* what;
        jint root;
        const char* levels; // below the scratch key; null for a null path
        bool expected;
    } rows[] = {
        {"existing key", currentUser, "present", true},
        {"missing key", currentUser, "absent", false},
        {"key that may not be read", currentUser, "locked", false},
        {"null path", currentUser, nullptr, false},
        {"invalid root", bogusRoot, "present", false},
    };
    for (const Row& row : rows) {
        // Null levels must become a null jstring; path("") would name the scratch key itself,
        // which exists.
        jstring p = row.levels ? path(row.levels) : nullptr;
        jboolean exists = host.call([&] { return api.keyExists(env(), cls(), row.root, p); });
        EXPECT_EQ(exists != 0, row.expected) << row.what;
        // Taking the exception also clears it, so a row that fails does not carry one into the
        // next.
        EXPECT_FALSE(takeException(host).pending) << row.what;
        EXPECT_JNI_CLEAN(host);
    }
}

TEST_F(Keys, CreateMakesEveryMissingLevelAndReportsAnExistingKey) {
    // Several levels below the last existing one.
    jint created = host.call([&] { return api.keyCreate(env(), cls(), currentUser, path("a\\b\\c")); });
    EXPECT_EQ(created, 0);
    EXPECT_FALSE(takeException(host).pending);
    EXPECT_TRUE(scratch.exists("a\\b\\c"));
    EXPECT_JNI_CLEAN(host);

    // An existing key with a value and a subkey stays as it was.
    scratch.setRaw("a", "kept", REG_DWORD, {7, 0, 0, 0});
    jint again = host.call([&] { return api.keyCreate(env(), cls(), currentUser, path("a")); });
    // An existing key returns 0 just as a new one does; only the exception tells the two apart.
    EXPECT_EQ(again, 0);
    Raised raised = takeException(host);
    EXPECT_EQ(raised.className, regtest::registryExceptionClass);
    EXPECT_EQ(raised.message, "Attempted to create existing key");
    EXPECT_TRUE(scratch.exists("a\\b\\c"));
    HKEY key = nullptr;
    // Read back through Windows directly, so the check does not lean on the methods under test.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, scratch.sub("a").c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    // Starts at 0 so that a failed read cannot pass for the stored value, whose bytes 7, 0, 0, 0
    // are the little-endian DWORD 7.
    DWORD kept = 0, size = sizeof kept;
    EXPECT_EQ(RegQueryValueExA(key, "kept", nullptr, nullptr, reinterpret_cast<BYTE*>(&kept), &size), ERROR_SUCCESS);
    EXPECT_EQ(kept, 7u);
    RegCloseKey(key);
    EXPECT_JNI_CLEAN(host);
}

// Failure shows only in the return value here, unlike the existing key above, which returns 0 and
// raises.
TEST_F(Keys, CreateFailuresReturnTheCodeOrMinusOneAndRaiseNothing) {
    // Wine grants creation below any key, access rights and DACLs notwithstanding,
    // so a refusal is had from a volatile parent, which takes only volatile children.
    HKEY volatileKey = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, scratch.sub("volatile").c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &volatileKey, nullptr),
              ERROR_SUCCESS);
    // A volatile key outlives its handle, so the parent is still there for the rows below.
    RegCloseKey(volatileKey);
    // A named string, because the rows keep only its c_str() and it has to outlive them.
    const std::string belowVolatile = scratch.sub("volatile\\child");
    struct Row {
        const char* what;
        jint root;
        const char* levels; // a full path from the root; null for a null path
        jint expected;
    } rows[] = {
        {"null path", currentUser, nullptr, -1},
        {"below a volatile key", currentUser, belowVolatile.c_str(), ERROR_CHILD_MUST_BE_VOLATILE},
        {"invalid root", bogusRoot, "x", ERROR_INVALID_HANDLE},
    };
    for (const Row& row : rows) {
        // The rows hold paths from the root, so they go through str(); path() would put the
        // scratch key in front a second time.
        jstring p = row.levels ? str(row.levels) : nullptr;
        jint result = host.call([&] { return api.keyCreate(env(), cls(), row.root, p); });
        EXPECT_EQ(result, row.expected) << row.what;
        EXPECT_FALSE(takeException(host).pending) << row.what;
        EXPECT_JNI_CLEAN(host);
    }
    // The refused creation must not leave the child behind.
    EXPECT_FALSE(scratch.exists("volatile\\child"));
}

TEST_F(Keys, DeleteRemovesTheSubtreeOrRaisesWithTheCode) {
    scratch.create("tree\\one\\two");
    // A value inside the subtree, so the delete has to cope with a key that has a parent, a child
    // and data.
    scratch.setRaw("tree\\one", "v", REG_SZ, {'x', 0});
    jint deleted = host.call([&] { return api.keyDelete(env(), cls(), currentUser, path("tree"), JNI_FALSE); });
    EXPECT_EQ(deleted, 0);
    EXPECT_FALSE(takeException(host).pending);
    EXPECT_FALSE(scratch.exists("tree"));
    // An empty name is the scratch key: the delete stops at the named key and leaves its parent.
    EXPECT_TRUE(scratch.exists(""));

    // Deleting the same path again turns success into ERROR_FILE_NOT_FOUND, which is both returned
    // and accompanied by an exception.
    jint missing = host.call([&] { return api.keyDelete(env(), cls(), currentUser, path("tree"), JNI_FALSE); });
    EXPECT_EQ(missing, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(takeException(host).message, "Could not delete registry key");

    jint nullPath = host.call([&] { return api.keyDelete(env(), cls(), currentUser, nullptr, JNI_FALSE); });
    // A null path is the quiet failure: -1, which no Windows call supplied, and nothing raised.
    EXPECT_EQ(nullPath, -1);
    EXPECT_FALSE(takeException(host).pending);
    EXPECT_JNI_CLEAN(host);
}

// Each key holds only one kind of content, so a method that counted the other kind would answer
// wrongly in one of the first two rows.
TEST_F(Keys, HasSubKeysAndHasValuesCountOnlyTheirOwnKind) {
    scratch.create("valuesOnly");
    scratch.setRaw("valuesOnly", "v", REG_DWORD, {1, 0, 0, 0});
    scratch.create("subKeysOnly\\child");
    scratch.create("empty");
    struct Row {
        const char* levels;
        bool subKeys;
        bool values;
        const char* message; // raised by both, or ""
    } rows[] = {
        {"valuesOnly", false, true, ""},
        {"subKeysOnly", true, false, ""},
        {"empty", false, false, ""},
        {"absent", false, false, "Error opening registry key"},
        {nullptr, false, false, ""},
    };
    for (const Row& row : rows) {
        const std::string what = row.levels ? row.levels : "null path";
        jstring p = row.levels ? path(row.levels) : nullptr;
        jboolean subKeys = host.call([&] { return api.keyHasSubKeys(env(), cls(), currentUser, p); });
        EXPECT_EQ(subKeys != 0, row.subKeys) << what;
        // Taken between the two calls, so the second starts with nothing pending and its own
        // message is the one compared. Both methods answer false for an empty key and for an
        // absent one, and only the message separates them; "" stands for no exception.
        EXPECT_EQ(takeException(host).message, row.message) << what;
        jboolean values = host.call([&] { return api.keyHasValues(env(), cls(), currentUser, p); });
        EXPECT_EQ(values != 0, row.values) << what;
        EXPECT_EQ(takeException(host).message, row.message) << what;
        EXPECT_JNI_CLEAN(host);
    }
}

// Counting failures cannot be had from a key that opened; the count query is replaced.
LSTATUS WINAPI failingQueryInfo(HKEY, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD,
                                LPDWORD, PFILETIME) {
    // The counts behind the pointers stay unwritten, so the caller has only the status to go by.
    return ERROR_INVALID_HANDLE;
}

TEST_F(Keys, ACountThatFailsIsRaisedWithItsOwnMessage) {
    // With this child a working query would find a subkey, so the false below comes from the
    // failure and not from an empty key.
    scratch.create("child");
    regtest::ImportPatch hook("advapi32.dll", support::textImport("RegQueryInfoKey").c_str(), reinterpret_cast<void*>(&failingQueryInfo));
    // Without the hook the real query would succeed and the messages below would never be raised.
    ASSERT_TRUE(hook.installed());
    jboolean subKeys = host.call([&] { return api.keyHasSubKeys(env(), cls(), currentUser, path()); });
    EXPECT_FALSE(subKeys);
    EXPECT_EQ(takeException(host).message, "Error counting registry subkeys");
    // The key itself opens normally in both calls, so the two messages tell which count failed and
    // are distinct from the one for a key that cannot be opened.
    jboolean values = host.call([&] { return api.keyHasValues(env(), cls(), currentUser, path()); });
    EXPECT_FALSE(values);
    EXPECT_EQ(takeException(host).message, "Error counting registry values");
    EXPECT_JNI_CLEAN(host);
}

// A key without subkeys is deleted with one call; only a key that has some,
// which that call refuses, is deleted as a tree; a missing key is not looked
// for again.
int leafCalls = 0;
int treeCalls = 0;
decltype(&RegDeleteKeyA) realLeaf = nullptr;
decltype(&SHDeleteKeyA) realTree = nullptr;
LSTATUS WINAPI countedLeaf(HKEY root, LPCSTR path) {
    ++leafCalls;
    return realLeaf(root, path);
}
LSTATUS WINAPI countedTree(HKEY root, LPCSTR path) {
    ++treeCalls;
    return realTree(root, path);
}

TEST_F(Keys, DeleteTakesALeafInOneCallAndATreeOnlyWhenThatIsRefused) {
    SKIP_ON_UNICODE_BUILD("its stand-ins are the A imports RegDeleteKeyA and SHDeleteKeyA");
    regtest::ImportPatch leaf("advapi32.dll", "RegDeleteKeyA", reinterpret_cast<void*>(&countedLeaf));
    regtest::ImportPatch tree("shlwapi.dll", "SHDeleteKeyA", reinterpret_cast<void*>(&countedTree));
    ASSERT_TRUE(leaf.installed() && tree.installed());
    realLeaf = leaf.original<std::remove_pointer_t<decltype(realLeaf)>>();
    realTree = tree.original<std::remove_pointer_t<decltype(realTree)>>();
    scratch.create("leaf");
    scratch.setRaw("leaf", "v", REG_SZ, {'x', 0});
    scratch.create("tree\\one\\two");
    struct Row {
        const char* levels;
        jint result;
        int leafCalls;
        int treeCalls;
    } rows[] = {
        {"leaf", 0, 1, 0},
        {"tree", 0, 1, 1},
        {"absent", ERROR_FILE_NOT_FOUND, 1, 0},
    };
    for (const Row& row : rows) {
        leafCalls = treeCalls = 0;
        jstring p = path(row.levels);
        EXPECT_EQ(host.call([&] { return api.keyDelete(env(), cls(), currentUser, p, JNI_FALSE); }), row.result)
            << row.levels;
        EXPECT_EQ(takeException(host).pending, row.result != 0) << row.levels;
        EXPECT_EQ(leafCalls, row.leafCalls) << row.levels;
        EXPECT_EQ(treeCalls, row.treeCalls) << row.levels;
        EXPECT_FALSE(scratch.exists(row.levels)) << row.levels;
        EXPECT_JNI_CLEAN(host);
    }
}

// The roots, access rights and options the DLL handed to the registry,
// recorded on the way through.
std::vector<HKEY> rootsSeen;
std::vector<REGSAM> accessSeen;
std::vector<DWORD> optionsSeen;
decltype(&RegCreateKeyExA) realCreate = nullptr;
decltype(&RegOpenKeyExA) realOpen = nullptr;
decltype(&RegDeleteKeyA) realDelete = nullptr;
LSTATUS WINAPI recordingCreate(HKEY root, LPCSTR path, DWORD reserved, LPSTR cls, DWORD options, REGSAM access,
                               const LPSECURITY_ATTRIBUTES security, PHKEY key, LPDWORD disposition) {
    rootsSeen.push_back(root);
    accessSeen.push_back(access);
    optionsSeen.push_back(options);
    return realCreate(root, path, reserved, cls, options, access, security, key, disposition);
}
LSTATUS WINAPI recordingOpen(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY key) {
    rootsSeen.push_back(root);
    accessSeen.push_back(access);
    optionsSeen.push_back(options);
    return realOpen(root, path, options, access, key);
}
LSTATUS WINAPI recordingDelete(HKEY root, LPCSTR path) {
    rootsSeen.push_back(root);
    return realDelete(root, path);
}

int deleteCalls = 0;
LSTATUS WINAPI refusingDelete(HKEY, LPCSTR) {
    // Counts arrivals, which shows whether the DLL asked Windows at all; the test sets it back to
    // 0 for each path.
    ++deleteCalls;
    // Differs from the ERROR_INVALID_PARAMETER of the DLL's own refusal, so the code tells which
    // side said no.
    return ERROR_ACCESS_DENIED;
}

// A path that names the root itself would delete everything below it, all of
// HKEY_CURRENT_USER for one empty string of a caller's: refused before Windows
// is asked, and nothing changed, so no broadcast. (The stand-in deletes
// nothing, so the prefix's registry is safe even where the refusal fails.)
TEST_F(Keys, DeleteRefusesAPathThatNamesTheRootItself) {
    SKIP_ON_UNICODE_BUILD("its stand-ins are the A imports RegDeleteKeyA and SHDeleteKeyA");
    regtest::ImportPatch remove("shlwapi.dll", "SHDeleteKeyA", reinterpret_cast<void*>(&refusingDelete));
    regtest::ImportPatch removeLeaf("advapi32.dll", "RegDeleteKeyA", reinterpret_cast<void*>(&refusingDelete));
    ASSERT_TRUE(remove.installed() && removeLeaf.installed());
    regtest::CallLog log(host);
    for (const char* levels : {"", "\\", "\\\\\\"}) {
        deleteCalls = 0;
        jstring p = str(levels);
        log.begin();
        jint result = host.call([&] { return api.keyDelete(env(), cls(), currentUser, p, JNI_TRUE); });
        EXPECT_EQ(result, ERROR_INVALID_PARAMETER) << "'" << levels << "'";
        EXPECT_EQ(takeException(host).message, "Could not delete registry key") << "'" << levels << "'";
        EXPECT_EQ(deleteCalls, 0) << "'" << levels << "'";
        EXPECT_EQ(log.text(), "copy throw") << "'" << levels << "'";
        EXPECT_JNI_CLEAN(host);
    }
    // A path below the root still goes to Windows, a leading backslash
    // included: refused as a key with subkeys, then as a tree.
    for (const std::string& levels : {scratch.sub("absent"), "\\" + scratch.sub("absent")}) {
        deleteCalls = 0;
        jstring p = str(levels);
        jint result = host.call([&] { return api.keyDelete(env(), cls(), currentUser, p, JNI_FALSE); });
        EXPECT_EQ(result, ERROR_ACCESS_DENIED) << levels;
        EXPECT_EQ(takeException(host).message, "Could not delete registry key") << levels;
        EXPECT_EQ(deleteCalls, 2) << levels;
    }
}

// With a key of the caller's as the root, the empty path leaves its subkeys.
TEST_F(Keys, DeleteOfTheEmptyPathBelowAnOpenKeyLeavesItsSubkeys) {
    // Two levels deep, so that losing any part of the subtree shows in the final check.
    scratch.create("kept\\one\\two");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, scratch.sub("kept").c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    jstring p = str("");
    // A handle passes through the same 32-bit jint as the predefined roots; Windows keeps handles
    // within 32 significant bits, so the cast loses nothing.
    const jint root = static_cast<jint>(reinterpret_cast<intptr_t>(key));
    jint result = host.call([&] { return api.keyDelete(env(), cls(), root, p, JNI_FALSE); });
    // Closed only after the call, since the DLL uses the handle as its root, and before the checks
    // so that it is released whatever they find.
    RegCloseKey(key);
    EXPECT_EQ(result, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(takeException(host).message, "Could not delete registry key");
    // The deepest level implies the ones above it, so this one check covers the whole subtree.
    EXPECT_TRUE(scratch.exists("kept\\one\\two"));
    EXPECT_JNI_CLEAN(host);
}

// The Java int of HKEY_LOCAL_MACHINE reaches Windows as that root on both
// widths: 0xFFFFFFFF80000002 on x86-64. Wine's registry also takes the
// zero-extended value, so the roots are checked as the DLL passes them.
TEST(KeysUnderLocalMachine, TheJavaIntOfTheRootIsWidenedToHkeyLocalMachine) {
    SKIP_ON_UNICODE_BUILD("it records the A imports RegCreateKeyExA, RegOpenKeyExA and RegDeleteKeyA");
    jnihost::Env host;
    const exports::Natives& api = support::natives();
    regtest::ScratchKey machine(HKEY_LOCAL_MACHINE);
    regtest::ImportPatch create("advapi32.dll", "RegCreateKeyExA", reinterpret_cast<void*>(&recordingCreate));
    regtest::ImportPatch open("advapi32.dll", "RegOpenKeyExA", reinterpret_cast<void*>(&recordingOpen));
    regtest::ImportPatch remove("advapi32.dll", "RegDeleteKeyA", reinterpret_cast<void*>(&recordingDelete));
    ASSERT_TRUE(create.installed() && open.installed() && remove.installed());
    realCreate = reinterpret_cast<decltype(&RegCreateKeyExA)>(create.original());
    realOpen = reinterpret_cast<decltype(&RegOpenKeyExA)>(open.original());
    realDelete = reinterpret_cast<decltype(&RegDeleteKeyA)>(remove.original());
    rootsSeen.clear();

    jstring p = host.string(machine.sub("widened"));
    jint created = host.call([&] { return api.keyCreate(host.env(), host.declaringClass(), regtest::localMachine, p); });
    EXPECT_EQ(created, 0);
    EXPECT_FALSE(takeException(host).pending);
    EXPECT_TRUE(machine.exists("widened"));
    EXPECT_TRUE(host.call([&] { return api.keyExists(host.env(), host.declaringClass(), regtest::localMachine, p); }));
    jint deleted =
        host.call([&] { return api.keyDelete(host.env(), host.declaringClass(), regtest::localMachine, p, JNI_FALSE); });
    EXPECT_EQ(deleted, 0);
    EXPECT_FALSE(machine.exists("widened"));
    EXPECT_JNI_CLEAN(host);
    ASSERT_EQ(rootsSeen.size(), 3u);
    for (HKEY root : rootsSeen) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(root), reinterpret_cast<uintptr_t>(HKEY_LOCAL_MACHINE));
    }
}

// Reading methods open for KEY_READ, changing ones for KEY_ALL_ACCESS, and no
// option or registry-view flag is ever added.
TEST_F(Keys, EachMethodOpensItsKeyWithItsOwnAccessRight) {
    SKIP_ON_UNICODE_BUILD("it records the A imports RegCreateKeyExA, RegOpenKeyExA and SHDeleteKeyA");
    // Written first, because the rows that read value v must find it for nothing to be raised.
    scratch.setRaw("v", REG_SZ, {'x', 0});
    regtest::ImportPatch create("advapi32.dll", "RegCreateKeyExA", reinterpret_cast<void*>(&recordingCreate));
    regtest::ImportPatch open("advapi32.dll", "RegOpenKeyExA", reinterpret_cast<void*>(&recordingOpen));
    ASSERT_TRUE(create.installed() && open.installed());
    realCreate = reinterpret_cast<decltype(&RegCreateKeyExA)>(create.original());
    realOpen = reinterpret_cast<decltype(&RegOpenKeyExA)>(open.original());
    // The row lambdas capture by reference, so these strings are made beforehand and live until
    // the loop is done.
    jstring p = path();
    jstring n = str("v");
    // A key that does not exist yet; creating the scratch key again would raise the exception for
    // an existing key.
    jstring fresh = path("fresh");
    jobject text = str("y");
    struct Row {
        const char* what;
        REGSAM access;
        // Wraps calls with different parameters and results in one type; the results are dropped,
        // as only the recorded open matters.
        std::function<void()> call;
    } rows[] = {
        {"keyExists", KEY_READ, [&] { api.keyExists(env(), cls(), currentUser, p); }},
        {"keyCreate", KEY_ALL_ACCESS, [&] { api.keyCreate(env(), cls(), currentUser, fresh); }},
        {"keyHasSubKeys", KEY_READ, [&] { api.keyHasSubKeys(env(), cls(), currentUser, p); }},
        {"keyHasValues", KEY_READ, [&] { api.keyHasValues(env(), cls(), currentUser, p); }},
        {"keyHasValue", KEY_READ, [&] { api.keyHasValue(env(), cls(), currentUser, p, n); }},
        {"keyGetValueType", KEY_READ, [&] { api.keyGetValueType(env(), cls(), currentUser, p, n); }},
        {"keyGetValue", KEY_READ, [&] { api.keyGetValue(env(), cls(), currentUser, p, n); }},
        {"keySetValue", KEY_ALL_ACCESS, [&] { api.keySetValue(env(), cls(), currentUser, p, n, REG_SZ, text, JNI_FALSE); }},
        {"keyDeleteValue", KEY_ALL_ACCESS, [&] { api.keyDeleteValue(env(), cls(), currentUser, p, n, JNI_FALSE); }},
    };
    // The order of the rows counts: value v is read first, then overwritten with "y", and deleted
    // last.
    for (const Row& row : rows) {
        // Cleared for each row, so index 0 below is that method's own open.
        accessSeen.clear();
        optionsSeen.clear();
        host.call(row.call);
        EXPECT_FALSE(takeException(host).pending) << row.what;
        // Exactly one open or create per method; the ASSERT also guards the indexing that follows.
        ASSERT_EQ(accessSeen.size(), 1u) << row.what;
        // Compared for equality and not as a mask, so an extra bit fails: KEY_READ is 0x20019, and
        // with KEY_WOW64_64KEY (0x100) added it would be 0x20119.
        EXPECT_EQ(accessSeen[0], row.access) << row.what;
        EXPECT_EQ(optionsSeen[0], 0u) << row.what;
    }
    EXPECT_JNI_CLEAN(host);
}

} // namespace
