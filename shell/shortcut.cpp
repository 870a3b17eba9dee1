// The Win32File export: a shell shortcut written through the shell's link
// object, with COM brought up and taken down inside the call.
#include "bridge/bridge.h"
#include "bridge/guard.h"
#include "shell/com.h"
#include "com_orvi_nalt_pemra_common_win32_Win32File.h"

#include <objbase.h>
#include <shlobj.h>

namespace orviwin {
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

// The five strings of a shortcut, in argument order.
struct ShortcutTexts {
    explicit ShortcutTexts(JNIEnv* env) : target(env), arguments(env), path(env), description(env), directory(env) {}

    void release() {
        target.release();
        arguments.release();
        path.release();
        description.release();
        directory.release();
    }

    PinnedString target;
    PinnedString arguments;
    PinnedString path;
    PinnedString description;
    PinnedString directory;
};

// 0, or why nothing can be written: without a target or a file name there is
// nothing to write, and a text the system would read cut short (a file name
// holding U+0000 too) would give a shortcut to another target, or with other
// texts, or another file.
jint refusal(const ShortcutTexts& texts) {
    if (!texts.target.present() || !texts.path.present() || !texts.path.whole()) {
        return ERROR_INVALID_PARAMETER;
    }
    for (const PinnedString* text : {&texts.target, &texts.arguments, &texts.description, &texts.directory}) {
        if (text->present() && !fitsSystemString(text->get())) {
            return ERROR_INVALID_PARAMETER;
        }
    }
    return 0;
}

// Hands the link what was given. What it refuses is not reported; the save
// goes ahead with what it took.
void fillLink(IShellLink* link, const ShortcutTexts& texts, jint showCommand) {
    link->SetPath(texts.target.get());
    if (texts.arguments.nonEmpty()) {
        link->SetArguments(texts.arguments.get());
    }
    if (texts.description.nonEmpty()) {
        link->SetDescription(texts.description.get());
    }
    if (showCommand > 0) {
        link->SetShowCmd(showCommand);
    }
    if (texts.directory.nonEmpty()) {
        link->SetWorkingDirectory(texts.directory.get());
    }
}

// Saves the link under the path; the answer is `lastError` (what the thread
// held after the link was made) when it was saved, else the failure's code.
jint saveAndGetLastError(IShellLink* link, ComPointer<IPersistFile>& file, const Text* path, DWORD lastError) {
    HRESULT asked = link->QueryInterface(IID_IPersistFile, comSlot(file));
    if (FAILED(asked)) {
        return failureCode(lastError, asked);
    }
    // Save never sees a name that was cut short or not converted.
    WCHAR widePath[MAX_PATH];
    if (!wideFileName(path, widePath)) {
        DWORD conversion = GetLastError();
        return conversion == ERROR_INSUFFICIENT_BUFFER ? ERROR_FILENAME_EXCED_RANGE : failureCode(conversion, E_FAIL);
    }
    HRESULT saved = file->Save(widePath, TRUE);
    return FAILED(saved) ? failureCode(GetLastError(), saved) : static_cast<jint>(lastError);
}

} // namespace
} // namespace orviwin

using namespace orviwin;

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_win32_Win32File_winCreateShortcut(
    JNIEnv* env, jclass, jstring target, jstring arguments, jstring path, jstring description,
    jstring workingDirectory, jint showCommand) {
    jint result = 0;
    ShortcutTexts texts(env);
    // Outside the stretch, so that the guard can let go of them when a
    // structured exception unwinds it (destructors do not run then).
    ComApartment apartment;
    ComPointer<IShellLink> link;
    ComPointer<IPersistFile> file;
    guarded(
        [&] {
            pinInOrder({{&texts.target, target},
                        {&texts.arguments, arguments},
                        {&texts.path, path},
                        {&texts.description, description},
                        {&texts.directory, workingDirectory}});
            // 1. Refuse what cannot be written before COM is touched.
            result = refusal(texts);
            if (result != 0) {
                return;
            }
            // 2. COM and the link object.
            apartment.enter();
            HRESULT created =
                CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLink, comSlot(link));
            const DWORD lastError = GetLastError();
            if (FAILED(created)) {
                result = failureCode(lastError, created);
                return;
            }
            // 3. The link's fields, then 4. the file.
            fillLink(link.get(), texts, showCommand);
            result = saveAndGetLastError(link.get(), file, texts.path.get(), lastError);
        },
        [&] {
            texts.release();
            // The interfaces go before the apartment does.
            file.reset();
            link.reset();
            apartment.leave();
        });
    return result;
}
