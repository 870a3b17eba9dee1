// A registry key of the test's own: a unique name under Software of a root,
// created on construction and deleted with everything below it on destruction
// (access denials that the test set up are lifted first). The name carries the
// process id; keys left by a process that ended without its destructors (a
// crashed run) are removed when the next scratch key of that root is made.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace support {

class ScratchKey {
public:
    explicit ScratchKey(HKEY root = HKEY_CURRENT_USER);
    ~ScratchKey();
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    const std::string& path() const { return path_; } // "Software\\orviwin-test-..."
    std::string name() const;                          // the last level only
    std::string sub(const std::string& levels) const { return path_ + "\\" + levels; }

    // Direct registry access from the test, beside the DLL; levels "" is the
    // scratch key itself.
    bool exists(const std::string& levels) const;
    void create(const std::string& levels) const;
    void removeBelow(const std::string& levels) const; // the subkey and its subtree
    // Makes the subkey (created if need be) unreadable and unwritable for everyone: an empty DACL.
    void lock(const std::string& levels);

    void setRaw(const std::string& levels, const std::string& value, DWORD type,
                const std::vector<uint8_t>& bytes) const;
    void setRaw(const std::string& value, DWORD type, const std::vector<uint8_t>& bytes) const {
        setRaw("", value, type, bytes);
    }
    // False when the value is missing.
    bool raw(const std::string& levels, const std::string& value, DWORD* type, std::vector<uint8_t>* bytes) const;
    bool raw(const std::string& value, DWORD* type, std::vector<uint8_t>* bytes) const {
        return raw("", value, type, bytes);
    }
    bool hasRaw(const std::string& value) const;
    void removeRaw(const std::string& value) const;

    // Deletes path and everything below it, locked subkeys too.
    static void removeTree(HKEY root, const std::string& path);

private:
    std::string at(const std::string& levels) const { return levels.empty() ? path_ : sub(levels); }

    HKEY root_;
    std::string path_;
    std::vector<std::string> locked_;
};

} // namespace support
