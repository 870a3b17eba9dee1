#pragma once

#include "text.h"

#include <windows.h>
#include <jni.h>

namespace orviwin {

// Makes a RegistryException with the message pending. When the class cannot be
// found, the JVM's own error stays pending and nothing is thrown.
void raiseRegistryException(JNIEnv* env, const char* message);

// The system's message text for a Win32 error code, or null when it has none.
// The caller frees it with LocalFree; a SystemText does that.
Text* systemErrorText(DWORD code);

// Raises the system's text for the code, or, when the system has none, a text
// that carries the code.
void raiseSystemError(JNIEnv* env, DWORD code);

} // namespace orviwin
