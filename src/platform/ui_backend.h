// The window backend this build was made with (Qt 6 on Linux, Win32 on Windows): the build
// links exactly one implementation of make_ui.
#pragma once

#include <memory>

#include "platform/ui.h"

namespace quillax::platform {

// Makes the window backend on the calling thread, which becomes the window's thread. `argc` and
// `argv` are the program's; a backend may read toolkit options from them, and they must outlive
// it.
std::unique_ptr<Ui> make_ui(int& argc, char** argv);

}  // namespace quillax::platform
