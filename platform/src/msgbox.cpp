#include "plat/msgbox.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace plat {
namespace {

std::mutex g_handlerMutex;
std::shared_ptr<const MessageBoxHandler> g_handler;

}  // namespace

void setMessageBoxHandler(MessageBoxHandler handler) {
    auto next = handler ? std::make_shared<const MessageBoxHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(g_handlerMutex);
    g_handler = std::move(next);
}

MessageAnswer showMessageBox(const MessageBox& box) {
    std::shared_ptr<const MessageBoxHandler> handler;
    {
        std::lock_guard lock(g_handlerMutex);
        handler = g_handler;
    }
    if (handler) return (*handler)(box);
    std::string out = "[";
    out.append(box.caption);
    out += "] ";
    out.append(box.text);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    return box.buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

}  // namespace plat
