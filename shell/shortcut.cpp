// The Win32File export: a shell shortcut written through the shell's link
// object, with COM brought up and taken down inside the call.
#include "bridge/bridge.h"
#include "bridge/guard.h"
#include "shell/com_pointer.h"
#include "shell/pins.h"
#include "com_orvi_nalt_pemra_common_win32_Win32File.h"

#include <objbase.h>
#include <shlobj.h>

namespace {

// Nothing was saved. The answer is a last-error code, and 0 would read as
// success, so a 0 gives way to the code the failed call's status carries.
jint failureCode(DWORD lastError, HRESULT status) {
    if (lastError != 0) {
        return static_cast<jint>(lastError);
    }
    if (HRESULT_FACILITY(status) == FACILITY_WIN32 && HRESULT_CODE(status) != 0) {
        return HRESULT_CODE(status);
    }
    return ERROR_GEN_FAILURE;
}

} // namespace

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_win32_Win32File_winCreateShortcut(
    JNIEnv* env, jclass, jstring target, jstring arguments, jstring path, jstring description,
    jstring workingDirectory, jint showCommand) {
    using namespace orviwin;
    jint result = 0;
    PinnedString targetChars(env);
    PinnedString argumentChars(env);
    PinnedString pathChars(env);
    PinnedString descriptionChars(env);
    PinnedString directoryChars(env);
    HRESULT initialised = CO_E_NOTINITIALIZED; // until CoInitialize has answered
    // Outside the stretch, so that the guard can let go of them when a
    // structured exception unwinds it (destructors do not run then).
    ComPointer<IShellLinkA> link;
    ComPointer<IPersistFile> file;
    guarded(
        [&] {
            pinInOrder({{&targetChars, target},
                        {&argumentChars, arguments},
                        {&pathChars, path},
                        {&descriptionChars, description},
                        {&directoryChars, workingDirectory}});
            // Without a target or a file name there is nothing to write.
            if (!targetChars.present() || !pathChars.present()) {
                result = ERROR_INVALID_PARAMETER;
                return;
            }
            // S_FALSE on a thread already in an apartment still wants its
            // CoUninitialize; a thread in the multithreaded apartment gets an
            // error here and goes on without one.
            initialised = CoInitialize(nullptr);
            HRESULT created =
                CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.out());
            DWORD lastError = GetLastError();
            result = static_cast<jint>(lastError);
            if (FAILED(created)) {
                result = failureCode(lastError, created);
                return;
            }
            // A text the system would read cut short would give a shortcut to
            // another target, or with other texts: nothing is written.
            for (const PinnedString* text : {&targetChars, &argumentChars, &descriptionChars, &directoryChars}) {
                if (text->present() && !fitsSystemString(text->get())) {
                    result = ERROR_INVALID_PARAMETER;
                    return;
                }
            }
            // What the link refuses is not reported; the save goes ahead with
            // what it took.
            link->SetPath(targetChars.get());
            if (argumentChars.nonEmpty()) {
                link->SetArguments(argumentChars.get());
            }
            if (descriptionChars.nonEmpty()) {
                link->SetDescription(descriptionChars.get());
            }
            if (showCommand > 0) {
                link->SetShowCmd(showCommand);
            }
            if (directoryChars.nonEmpty()) {
                link->SetWorkingDirectory(directoryChars.get());
            }
            HRESULT asked = link->QueryInterface(IID_IPersistFile, file.out());
            if (FAILED(asked)) {
                result = failureCode(lastError, asked);
                return;
            }
            // Save never sees a name that was cut short or not converted.
            WCHAR widePath[MAX_PATH];
            if (MultiByteToWideChar(CP_ACP, 0, pathChars.get(), -1, widePath, MAX_PATH) == 0) {
                DWORD conversion = GetLastError();
                result = conversion == ERROR_INSUFFICIENT_BUFFER ? ERROR_FILENAME_EXCED_RANGE
                                                                 : failureCode(conversion, E_FAIL);
                return;
            }
            HRESULT saved = file->Save(widePath, TRUE);
            if (FAILED(saved)) {
                result = failureCode(GetLastError(), saved);
            }
        },
        [&] {
            targetChars.release();
            argumentChars.release();
            pathChars.release();
            descriptionChars.release();
            directoryChars.release();
            // The interfaces go before the apartment does.
            file.reset();
            link.reset();
            if (SUCCEEDED(initialised)) {
                CoUninitialize();
            }
        });
    return result;
}
