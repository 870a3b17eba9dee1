// Scratch keys that a crashed run left behind are removed by the next run;
// those of processes still running are kept.
#include "scratch_key.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool keyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// A key as a run of that process would have left it: subkeys, a value, and a
// subkey locked with an empty DACL. Tests running beside this one remove the
// key of a process that does not exist as soon as they make a scratch key of
// their own, perhaps halfway through planting it: then it is planted again.
bool plantOnce(const std::string& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, (path + "\\a\\b").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    const BYTE text[] = "x";
    if (RegSetKeyValueA(HKEY_CURRENT_USER, path.c_str(), "v", REG_SZ, text, sizeof text) != ERROR_SUCCESS) {
        return false;
    }
    HKEY locked = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, (path + "\\a\\locked").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &locked, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    SECURITY_DESCRIPTOR closed;
    InitializeSecurityDescriptor(&closed, SECURITY_DESCRIPTOR_REVISION);
    ACL empty;
    InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    SetSecurityDescriptorDacl(&closed, TRUE, &empty, FALSE);
    const LSTATUS status = RegSetKeySecurity(locked, DACL_SECURITY_INFORMATION, &closed);
    RegCloseKey(locked);
    return status == ERROR_SUCCESS;
}

std::string plant(DWORD pid) {
    const std::string path = "Software\\orviwin-test-" + std::to_string(pid) + "-1-1";
    bool planted = false;
    for (int attempt = 0; attempt < 50 && !planted; ++attempt) {
        planted = plantOnce(path);
    }
    EXPECT_TRUE(planted) << path;
    return path;
}

// A process of our own, suspended until it is ended; its handle stays open
// after that, so that its id is not given to another process meanwhile.
class ChildProcess {
public:
    ChildProcess() {
        char system[MAX_PATH];
        GetSystemDirectoryA(system, MAX_PATH);
        std::string command = std::string(system) + "\\cmd.exe /c exit 0";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        EXPECT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                                   &startup, &info_));
        CloseHandle(info_.hThread);
    }
    ~ChildProcess() {
        end();
        CloseHandle(info_.hProcess);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    DWORD pid() const { return info_.dwProcessId; }
    void end() {
        TerminateProcess(info_.hProcess, 1);
        WaitForSingleObject(info_.hProcess, 10000);
    }

private:
    PROCESS_INFORMATION info_{};
};

TEST(ScratchKey, RemovesTheKeysOfEndedProcessesAndKeepsTheLiveOnes) {
    ChildProcess child;
    ASSERT_NE(child.pid(), 0u);
    const std::string running = plant(child.pid());
    const std::string own = plant(GetCurrentProcessId());
    const std::string never = plant(0x7FFFFFFC); // an id no process has
    { support::ScratchKey scratch; }
    EXPECT_FALSE(keyExists(never)) << "the key of a process that does not exist is left";
    EXPECT_TRUE(keyExists(running)) << "the key of a running process was removed";
    EXPECT_TRUE(keyExists(own)) << "the key of this process was removed";

    child.end();
    { support::ScratchKey scratch; }
    EXPECT_FALSE(keyExists(running)) << "the key of an ended process is left";
    EXPECT_TRUE(keyExists(own));
    support::ScratchKey::removeTree(HKEY_CURRENT_USER, own);
    EXPECT_FALSE(keyExists(own));
}

} // namespace
