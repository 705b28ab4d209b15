// The program's handlers: the marketplace commands bound to the buttons, the timed run to
// 时钟1's tick and the announcement to the worker thread.
#pragma once

#include "app/journal.h"
#include "app/startup.h"

namespace quillax {

// 按钮1 login, 按钮2 products, 按钮3 release, 按钮4 timed update, 按钮5 shop, 时钟1 timed run,
// and show_announcement as the announcement thread's body.
Handlers program_handlers();

// The same, each command telling `journal` (which must outlive the window) its start and end
// with its counts, every release attempt going into the record, 按钮4's tooltip kept up to date,
// and the list's context menu (打开上架记录, 打开日志) opening the two folders.
Handlers program_handlers(Journal& journal);

}  // namespace quillax
