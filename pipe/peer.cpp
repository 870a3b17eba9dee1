// The other end of a connected pipe: its process id, and the account of a
// serving end's client.
#include "bridge/bridge.h"
#include "com_orvi_nalt_pemra_common_communication_win32_WinPipe.h"
#include "pipe/timed.h"

namespace orviwin {
namespace {

using PipeProcessIdFunction = BOOL(WINAPI*)(HANDLE, PULONG);

// Vista and later: looked up when asked, since the library loads on XP.
jlong peerProcessId(jint pipe, const char* function) {
    auto ask = procAddress<PipeProcessIdFunction>(GetModuleHandleW(L"kernel32.dll"), function);
    ULONG id = 0;
    if (ask == nullptr || !ask(pipeFromJava(pipe), &id)) {
        return -1;
    }
    return unsignedToJava(id);
}

// The thread's own token before it takes the client's, given back after:
// none means the process's.
bool restoreIdentity(HANDLE before) {
    return before != nullptr ? SetThreadToken(nullptr, before) != 0 : RevertToSelf() != 0;
}

} // namespace
} // namespace orviwin

using namespace orviwin;

JNIEXPORT jlong JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_clientProcessId(JNIEnv*, jclass,
                                                                                                    jint pipe) {
    return peerProcessId(pipe, "GetNamedPipeClientProcessId");
}

JNIEXPORT jlong JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_serverProcessId(JNIEnv*, jclass,
                                                                                                    jint pipe) {
    return peerProcessId(pipe, "GetNamedPipeServerProcessId");
}

JNIEXPORT jstring JNICALL Java_com_orvi_nalt_pemra_common_communication_win32_WinPipe_clientAccount(JNIEnv* env, jclass,
                                                                                                    jint pipe) {
    KernelHandle before;
    KernelHandle client;
    MallocBuffer user;
    // 1. The token the thread runs with now, if it has one of its own.
    OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE, TRUE, before.out());
    // 2. The client's token, taken for the moment of the question only.
    if (!ImpersonateNamedPipeClient(pipeFromJava(pipe))) {
        return nullptr;
    }
    OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, client.out());
    if (!restoreIdentity(before.get())) {
        // Going on as the client would do the product's work with the
        // client's rights.
        TerminateProcess(GetCurrentProcess(), ERROR_BAD_IMPERSONATION_LEVEL);
    }
    if (!client) {
        return nullptr;
    }
    // 3. Its user, by name.
    DWORD size = 0;
    GetTokenInformation(client.get(), TokenUser, nullptr, 0, &size);
    if (size == 0 || !allocate(user, size) || !GetTokenInformation(client.get(), TokenUser, user.get(), size, &size)) {
        return nullptr;
    }
    Text name[256];
    Text domain[256];
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use;
    if (!LookupAccountSid(nullptr, reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, name, &nameLength,
                          domain, &domainLength, &use)) {
        return nullptr;
    }
    // 4. DOMAIN\name, or the name alone where there is no domain. The
    // texts are measured, since not every system counts their NULs alike.
    name[255] = domain[255] = TEXT('\0');
    const size_t domainChars = textLength(domain);
    Text both[256 + 1 + 256];
    size_t at = 0;
    if (domainChars != 0) {
        std::memcpy(both, domain, domainChars * sizeof(Text));
        at = domainChars;
        both[at++] = TEXT('\\');
    }
    std::memcpy(both + at, name, (textLength(name) + 1) * sizeof(Text));
    return newJavaString(env, both);
}
