// Timed pipe ends: a serving instance with a choice of who may open it, and
// the client end, both opened for overlapped I/O.
#include "bridge/bridge.h"
#include "bridge/guard.h"
#include "com_orvi_nalt_pemra_common_communication_win32_WinPipe.h"
#include "pipe/pipe.h"
#include "pipe/timed.h"

#include <sddl.h>

namespace orviwin {
namespace {

constexpr jint openByDefault = com_orvi_nalt_pemra_common_communication_win32_WinPipe_OPEN_BY_DEFAULT;
constexpr jint openByUser = com_orvi_nalt_pemra_common_communication_win32_WinPipe_OPEN_BY_USER;
constexpr jint openByLogonSession = com_orvi_nalt_pemra_common_communication_win32_WinPipe_OPEN_BY_LOGON_SESSION;
constexpr jint openBySddl = com_orvi_nalt_pemra_common_communication_win32_WinPipe_OPEN_BY_SDDL;

constexpr DWORD timedPipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT;

// The process token's user SID, or its logon SID, as SDDL text; false when
// the token has none or cannot be read.
bool tokenSid(bool logonSession, LocalBlock& text) {
    KernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) {
        return false;
    }
    const TOKEN_INFORMATION_CLASS kind = logonSession ? TokenGroups : TokenUser;
    DWORD size = 0;
    GetTokenInformation(token.get(), kind, nullptr, 0, &size);
    MallocBuffer facts;
    if (size == 0 || !allocate(facts, size) || !GetTokenInformation(token.get(), kind, facts.get(), size, &size)) {
        return false;
    }
    PSID sid = nullptr;
    if (!logonSession) {
        sid = reinterpret_cast<TOKEN_USER*>(facts.get())->User.Sid;
    } else {
        const auto* groups = reinterpret_cast<TOKEN_GROUPS*>(facts.get());
        for (DWORD i = 0; i < groups->GroupCount && sid == nullptr; ++i) {
            if ((groups->Groups[i].Attributes & SE_GROUP_LOGON_ID) == SE_GROUP_LOGON_ID) {
                sid = groups->Groups[i].Sid;
            }
        }
    }
    Text* converted = nullptr;
    if (sid == nullptr || !ConvertSidToStringSid(sid, &converted)) {
        return false;
    }
    text.adopt(converted);
    return true;
}

// An access list that grants every file right to one SID and nothing to
// anyone else, protected from inheritance, as a security descriptor. File
// rights rather than generic ones, which the object would keep unmapped.
bool onlySid(bool logonSession, LocalBlock& descriptor) {
    LocalBlock sid;
    if (!tokenSid(logonSession, sid)) {
        return false;
    }
    static const Text prefix[] = TEXT("D:P(A;;FA;;;");
    const Text* sidText = static_cast<const Text*>(sid.get());
    const size_t sidLength = textLength(sidText, 256);
    // A SID's text is at most 184 characters; one longer is not a SID.
    Text sddl[sizeof prefix / sizeof prefix[0] + 256 + 2];
    if (sidLength >= 256) {
        return false;
    }
    const size_t prefixLength = sizeof prefix / sizeof prefix[0] - 1;
    std::memcpy(sddl, prefix, prefixLength * sizeof(Text));
    std::memcpy(sddl + prefixLength, sidText, sidLength * sizeof(Text));
    sddl[prefixLength + sidLength] = TEXT(')');
    sddl[prefixLength + sidLength + 1] = TEXT('\0');
    return ConvertStringSecurityDescriptorToSecurityDescriptor(sddl, SDDL_REVISION_1, descriptor.out(), nullptr) != 0;
}

} // namespace
} // namespace orviwin

using namespace orviwin;

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_createTimedPipe(
    JNIEnv* env, jclass, jstring name, jint openMode, jint maxInstances, jint outSize, jint inSize, jint timeout,
    jint openBy, jstring sddl, jboolean rejectRemoteClients) {
    // 1. A known choice, with a descriptor exactly when it is the choice.
    if (openBy < openByDefault || openBy > openBySddl || (openBy == openBySddl) != (sddl != nullptr)) {
        return -1;
    }
    jint pipe = -1;
    PinnedString pinnedName(env);
    PinnedString pinnedSddl(env);
    LocalBlock descriptor;
    guarded(
        [&] {
            // 2. The name, and the descriptor's text, whole or not at all.
            if (!pinnedName.pin(name) || !fitsSystemString(pinnedName.get())) {
                return;
            }
            if (sddl != nullptr && (!pinnedSddl.pin(sddl) || !fitsSystemString(pinnedSddl.get()))) {
                return;
            }
            // 3. The security descriptor of the choice; none for the system's default.
            if (openBy == openBySddl) {
                if (!ConvertStringSecurityDescriptorToSecurityDescriptor(pinnedSddl.get(), SDDL_REVISION_1,
                                                                         descriptor.out(), nullptr)) {
                    return;
                }
            } else if (openBy == openByUser || openBy == openByLogonSession) {
                if (!onlySid(openBy == openByLogonSession, descriptor)) {
                    return;
                }
            }
            SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
            // 4. Overlapped, so that the timed calls can wait and be cancelled.
            const DWORD pipeMode = timedPipeMode | (flagFromJava(rejectRemoteClients) ? PIPE_REJECT_REMOTE_CLIENTS : 0);
            HANDLE created = CreateNamedPipe(pinnedName.get(), static_cast<DWORD>(openMode) | FILE_FLAG_OVERLAPPED,
                                              pipeMode, static_cast<DWORD>(maxInstances), static_cast<DWORD>(outSize),
                                              static_cast<DWORD>(inSize), static_cast<DWORD>(timeout),
                                              descriptor ? &attributes : nullptr);
            pipe = timedToJava(created);
        },
        [&] {
            descriptor.reset();
            pinnedSddl.release();
            pinnedName.release();
        });
    return pipe;
}

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_openTimedPipe(JNIEnv* env, jclass,
                                                                                                 jstring name,
                                                                                                 jint access) {
    jint pipe = -1;
    PinnedString pinnedName(env);
    guarded(
        [&] {
            // A name the system would read cut short could open another pipe.
            if (!pinnedName.pin(name) || !fitsSystemString(pinnedName.get())) {
                return;
            }
            HANDLE opened = CreateFile(pinnedName.get(), static_cast<DWORD>(access), 0, nullptr, OPEN_EXISTING,
                                       clientOpenFlags | FILE_FLAG_OVERLAPPED, nullptr);
            if (opened != INVALID_HANDLE_VALUE) {
                // Whole messages, as the serving side reads them.
                DWORD mode = PIPE_READMODE_MESSAGE | PIPE_WAIT;
                SetNamedPipeHandleState(opened, &mode, nullptr, nullptr);
            }
            pipe = timedToJava(opened);
        },
        [&] { pinnedName.release(); });
    return pipe;
}
