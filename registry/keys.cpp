#include "bridge/bridge.h"
#include "com_orvi_nalt_pemra_common_win32_Registry.h"

JNIEXPORT jint JNICALL Java_com_orvi_nalt_pemra_common_win32_Registry_broadcastUpdate(JNIEnv*, jclass) { return 0; }
