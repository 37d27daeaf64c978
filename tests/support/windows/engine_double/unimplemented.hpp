// What a generated stub does when the program calls a method the double does
// not play: the call is logged, so a test sees it, and answered E_NOTIMPL.
#pragma once

#include <windows.h>

namespace engine_double {

HRESULT unimplemented(const char* method);

}  // namespace engine_double
