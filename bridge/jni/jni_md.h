/* Machine-dependent JNI types for the Windows targets, in place of the JDK's
   Linux jni_md.h, matching what a Windows JVM expects. */
#ifndef ORVIWIN_JNI_MD_H
#define ORVIWIN_JNI_MD_H

#if defined(__i386__)
/* On x86 the module-definition file exports each function under its decorated
   name (_Name@N); dllexport would add a second, undecorated name. */
#define JNIEXPORT
#else
#define JNIEXPORT __declspec(dllexport)
#endif
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
