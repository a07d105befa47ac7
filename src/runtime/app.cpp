/*
 * Binds the runtime to the platform and stores the command tail.
 */
#include "runtime/app.h"

namespace gx5t {

App::App(Platform platform, std::string command_tail)
    : rt(platform), CommandTail(std::move(command_tail)) {}

}  // namespace gx5t
