// The program's handlers: the marketplace commands bound to the buttons, the timed run to
// 时钟1's tick and the announcement to the worker thread.
#pragma once

#include <memory>

#include "app/journal.h"
#include "app/resume_choice.h"
#include "app/startup.h"

namespace quillax {

// 按钮1 login, 按钮2 products, 按钮3 release, 按钮4 timed update, 按钮5 shop, 时钟1 timed run,
// and show_announcement as the announcement thread's body.
Handlers program_handlers();

// The same, each command telling `journal` (which must outlive the window) its start and end
// with its counts, every release attempt going into the record, 按钮4's tooltip kept up to date,
// and the list's context menu: 打开上架记录 and 打开日志 opening the two folders, and the
// seller's choice 开机后自动恢复定时更新 (app/resume_choice.h) over the build's credential store
// and start entry, read from the settings file when the window is made.
Handlers program_handlers(Journal& journal);

// The same over `choice` (a test's, over fakes); 按钮4 tells it when it has armed the timer.
Handlers program_handlers(Journal& journal, const std::shared_ptr<ResumeChoice>& choice);

}  // namespace quillax
