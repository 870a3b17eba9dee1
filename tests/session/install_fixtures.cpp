// Prepares the prefix for the session tests, and puts it back afterwards.
//   install <fixture dll>: the stand-in wtsapi32.dll goes into this width's
//     system directory (the original is kept beside it), and each version test
//     executable gets its own Windows version under Wine's AppDefaults.
//   restore: the original wtsapi32.dll goes back.
// Files are moved into place by rename, so a process that has the old file
// mapped keeps it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct VersionSetting {
    const char* executable;
    const char* version;
};

const VersionSetting versionSettings[] = {
    {"terminal_server_win31_test.exe", "win31"}, {"terminal_server_win95_test.exe", "win95"},
    {"terminal_server_nt40_test.exe", "nt40"},   {"terminal_server_win2k_test.exe", "win2k"},
    {"terminal_server_winxp_test.exe", "winxp"}, {"terminal_server_win7_test.exe", "win7"},
};

std::string systemFile(const char* name) {
    char directory[MAX_PATH] = {};
    GetSystemDirectoryA(directory, MAX_PATH);
    return std::string(directory) + "\\" + name;
}

bool fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s %s: error %lu\n", what, detail.c_str(), GetLastError());
    return false;
}

bool installDll(const char* fixture) {
    const std::string target = systemFile("wtsapi32.dll");
    const std::string saved = systemFile("wtsapi32.dll.orviwin-saved");
    const std::string staged = systemFile("wtsapi32.dll.orviwin-staged");
    if (!CopyFileA(fixture, staged.c_str(), FALSE)) {
        return fail("copy", fixture);
    }
    // Keep the first original only: an earlier run may have left the fixture in place.
    if (GetFileAttributesA(saved.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES &&
        !MoveFileExA(target.c_str(), saved.c_str(), 0)) {
        return fail("keep", target);
    }
    if (!MoveFileExA(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return fail("install", target);
    }
    std::printf("installed %s as %s\n", fixture, target.c_str());
    return true;
}

bool restoreDll() {
    const std::string target = systemFile("wtsapi32.dll");
    const std::string saved = systemFile("wtsapi32.dll.orviwin-saved");
    if (GetFileAttributesA(saved.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::printf("nothing to restore in %s\n", target.c_str());
        return true;
    }
    if (!MoveFileExA(saved.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return fail("restore", target);
    }
    std::printf("restored %s\n", target.c_str());
    return true;
}

bool setVersions() {
    for (const VersionSetting& setting : versionSettings) {
        const std::string path = std::string("Software\\Wine\\AppDefaults\\") + setting.executable;
        HKEY key = nullptr;
        LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                      nullptr);
        if (status != ERROR_SUCCESS) {
            SetLastError(status);
            return fail("create", path);
        }
        status = RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(setting.version),
                                static_cast<DWORD>(std::strlen(setting.version) + 1));
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) {
            SetLastError(status);
            return fail("set", path);
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "install") == 0) {
        return installDll(argv[2]) && setVersions() ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "restore") == 0) {
        return restoreDll() ? 0 : 1;
    }
    std::fprintf(stderr, "usage: install_fixtures install <wtsapi32.dll> | restore\n");
    return 2;
}
