// Which thread is the main thread.
//
// The program's main thread is the process's first thread; it creates the Qt
// application and runs its event loop. Any thread may ask.
#pragma once

namespace vd::eventloop {

bool IsMainThread();

}  // namespace vd::eventloop
