// The SDK's WebView2.h as the engine double compiles it with mingw.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <oaidl.h>

#include "WebView2.h"
