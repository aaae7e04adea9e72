#pragma once
// Message boxes the stack shows to a person. A GUI program installs a
// handler that shows a real dialog; without one the text goes to stderr and
// the default (first) button is taken as the answer.
#include <functional>
#include <string_view>

namespace plat {

enum class MessageButtons { Ok, YesNo };
enum class MessageIcon { None, Information, Question, Warning, Error };
enum class MessageAnswer { Ok, Yes, No };

struct MessageBox {
    std::string_view caption;
    std::string_view text;  // lines separated by '\n'
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

using MessageBoxHandler = std::function<MessageAnswer(const MessageBox&)>;

// Replaces the handler (an empty function restores stderr).
void setMessageBoxHandler(MessageBoxHandler handler);

// Shows the box and waits for the answer.
MessageAnswer showMessageBox(const MessageBox& box);

}  // namespace plat
