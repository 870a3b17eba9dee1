/*
 * Implements a COM class whose link objects log the setters, saves and unexpected calls made on
 * them and answer as a LinkScript says. RecordingLinkClass registers a Factory with COM; a request
 * for the class then reaches Factory::CreateInstance, which makes a Link. The Link's recorded
 * methods go through note(), which logs the call and raises the fault the script chose. Factory
 * and Link hold the same script by reference, so it must outlive them both, and a test can change
 * it between calls.
 */
#include "recording_link.h"

#include <algorithm>

bool LinkScript::called(const std::string& method) const {
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
        // The added space keeps a name from matching a longer one that begins the same way:
        // "SetPath" matches "SetPath C:\\a" but would not match "SetPathX". A whole entry such as
        // "SetShowCmd 3" matches by equality.
        return call == method || call.rfind(method + " ", 0) == 0;
    });
}

namespace {

// The reference count of a COM object that starts at one and deletes the
// object when it reaches zero.
class Counted {
public:
    // Virtual, so that the delete in dropReference() destroys the whole derived object.
    virtual ~Counted() = default;

protected:
    ULONG addReference() { return ++references_; }
    ULONG dropReference() {
        // Copied to a local because references_ no longer exists once the object has deleted
        // itself.
        ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    ULONG references_ = 1;
};

class Link : public IShellLinkA, public IPersistFile, private Counted {
public:
    // The constructor and destructor keep the script's count of links, so a count of 0 after a
    // call means that no reference to a link was left behind.
    explicit Link(LinkScript& script) : script_(script) { ++script_.liveObjects; }
    ~Link() override { --script_.liveObjects; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // The object has two IUnknown bases, one through each interface. IUnknown is answered
        // through IShellLinkA alone, because COM tells objects apart by that pointer and it must
        // be the same on every query.
        if (iid == IID_IPersistFile) {
            // Noted before the refusal is decided, so a refused query is in the log too.
            note("QueryInterface IPersistFile");
            if (script_.refusePersistFile) {
                *out = nullptr;
                return E_NOINTERFACE;
            }
            *out = static_cast<IPersistFile*>(this);
        } else if (iid == IID_IUnknown || iid == IID_IShellLinkA) {
            *out = static_cast<IShellLinkA*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addReference(); }
    ULONG STDMETHODCALLTYPE Release() override { return dropReference(); }

    // IShellLinkA: the setters the library may call.
    HRESULT STDMETHODCALLTYPE SetPath(LPCSTR file) override { return text("SetPath", file); }
    HRESULT STDMETHODCALLTYPE SetArguments(LPCSTR arguments) override { return text("SetArguments", arguments); }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCSTR name) override { return text("SetDescription", name); }
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCSTR directory) override {
        return text("SetWorkingDirectory", directory);
    }
    HRESULT STDMETHODCALLTYPE SetShowCmd(int command) override {
        note("SetShowCmd " + std::to_string(command));
        return S_OK;
    }

    // IShellLinkA: the rest, which the library has no business calling.
    HRESULT STDMETHODCALLTYPE GetPath(LPSTR, int, WIN32_FIND_DATAA*, DWORD) override { return unexpected("GetPath"); }
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE*) override { return unexpected("GetIDList"); }
    HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE) override { return unexpected("SetIDList"); }
    HRESULT STDMETHODCALLTYPE GetDescription(LPSTR, int) override { return unexpected("GetDescription"); }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPSTR, int) override { return unexpected("GetWorkingDirectory"); }
    HRESULT STDMETHODCALLTYPE GetArguments(LPSTR, int) override { return unexpected("GetArguments"); }
    HRESULT STDMETHODCALLTYPE GetHotkey(WORD*) override { return unexpected("GetHotkey"); }
    HRESULT STDMETHODCALLTYPE SetHotkey(WORD) override { return unexpected("SetHotkey"); }
    HRESULT STDMETHODCALLTYPE GetShowCmd(int*) override { return unexpected("GetShowCmd"); }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPSTR, int, int*) override { return unexpected("GetIconLocation"); }
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCSTR, int) override { return unexpected("SetIconLocation"); }
    HRESULT STDMETHODCALLTYPE SetRelativePath(LPCSTR, DWORD) override { return unexpected("SetRelativePath"); }
    HRESULT STDMETHODCALLTYPE Resolve(HWND, DWORD) override { return unexpected("Resolve"); }

    // IPersistFile
    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR name, BOOL remember) override {
        note("Save");
        script_.savedPath = name != nullptr ? name : L"(null)";
        script_.remember = remember;
        // Set after the recording, whose allocations could otherwise change the value the caller
        // reads.
        SetLastError(script_.lastErrorAfterSave);
        return script_.saveStatus;
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return unexpected("GetClassID"); }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return unexpected("IsDirty"); }
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR, DWORD) override { return unexpected("Load"); }
    HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return unexpected("SaveCompleted"); }
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR*) override { return unexpected("GetCurFile"); }

private:
    // Records the call, then raises the script's fault if this is its method.
    void note(const std::string& call) {
        // Logged before any fault is raised, so the log also shows the call that faulted.
        script_.calls.push_back(call);
        // Cuts the entry at its first space: "SetPath C:\\a" gives "SetPath". "Save" has no space,
        // so find() gives npos and the whole entry is kept. The query for IPersistFile can also be
        // chosen by its full entry.
        const std::string method = call.substr(0, call.find(' '));
        if (method == script_.raiseIn || (method == "QueryInterface" && script_.raiseIn == call)) {
            RaiseException(LinkScript::faultCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        }
    }
    HRESULT text(const char* method, LPCSTR value) {
        note(std::string(method) + " " + (value != nullptr ? value : "(null)"));
        return S_OK;
    }
    HRESULT unexpected(const char* method) {
        note(std::string("unexpected ") + method);
        return E_NOTIMPL;
    }

    LinkScript& script_;
};

class Factory : public IClassFactory, private Counted {
public:
    explicit Factory(LinkScript& script) : script_(script) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addReference(); }
    ULONG STDMETHODCALLTYPE Release() override { return dropReference(); }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        // Logged directly and not through note(), so raiseIn has no effect on creation.
        script_.calls.push_back("CreateInstance");
        *out = nullptr;
        HRESULT status = outer != nullptr ? CLASS_E_NOAGGREGATION : script_.createStatus;
        if (SUCCEEDED(status)) {
            // The link starts with one reference and a successful query makes it two, so the
            // Release leaves one for the caller. When the query is refused, the Release takes the
            // count from one to zero and deletes the link.
            Link* link = new Link(script_);
            status = link->QueryInterface(iid, out);
            link->Release();
        }
        // Applies to failure as well as success, and comes last so that nothing done above
        // replaces it.
        SetLastError(script_.lastErrorAfterCreate);
        return status;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    LinkScript& script_;
};

} // namespace

RecordingLinkClass::RecordingLinkClass(LinkScript& script) : factory_(new Factory(script)) {
    // A failed registration is kept in status_ for the test to check, and the destructor then
    // skips the revocation.
    status_ = CoRegisterClassObject(CLSID_ShellLink, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

RecordingLinkClass::~RecordingLinkClass() {
    if (SUCCEEDED(status_)) {
        CoRevokeClassObject(cookie_);
    }
    // Drops the reference the factory was created with, after COM has been told to stop handing it
    // out.
    factory_->Release();
}
