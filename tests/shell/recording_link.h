// A shell link object of our own, handed out for CLSID_ShellLink by a class
// object registered on the calling thread's apartment. It records which
// setters the library calls and with what, and fails or faults where a test
// asks it to.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <vector>

struct LinkScript {
    // How the object behaves.
    HRESULT createStatus = S_OK;      // CreateInstance's answer
    DWORD lastErrorAfterCreate = 0;   // the thread's last error as CreateInstance returns
    bool refusePersistFile = false;   // QueryInterface(IID_IPersistFile) answers E_NOINTERFACE
    HRESULT saveStatus = S_OK;        // Save's answer
    DWORD lastErrorAfterSave = 0;     // the thread's last error as Save returns
    std::string raiseIn;              // a method ("SetPath", "Save", ...) that raises faultCode
    static constexpr DWORD faultCode = 0xE0D0F00D;

    // What it saw, in order: "CreateInstance", "SetPath <bytes>", "SetShowCmd 3",
    // "QueryInterface IPersistFile", "Save", ...
    std::vector<std::string> calls;
    std::wstring savedPath;
    BOOL remember = -1;
    int liveObjects = 0;

    bool called(const std::string& method) const;
};

// Registers the class object for CLSID_ShellLink in the current apartment for
// as long as it lives. COM must be initialised on the thread.
class RecordingLinkClass {
public:
    explicit RecordingLinkClass(LinkScript& script);
    ~RecordingLinkClass();
    RecordingLinkClass(const RecordingLinkClass&) = delete;
    RecordingLinkClass& operator=(const RecordingLinkClass&) = delete;
    HRESULT status() const { return status_; }

private:
    IClassFactory* factory_ = nullptr;
    DWORD cookie_ = 0;
    HRESULT status_ = E_FAIL;
};
