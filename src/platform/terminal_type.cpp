/*
 * Loads the database entry for TERM, looks up its cursor-addressing string and frees the entry
 * again, turning each failed step into a one-line message.
 */
#include "platform/terminal_type.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

#include <cstdlib>

namespace gx5t {

std::string TerminalTypeProblem(int fd) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0')
    return "TERM is not set: gx5t needs the terminal type (TERM=xterm, linux, screen ...)";
  int err = 0;
  // Given a place for the error code, setupterm returns ERR instead of printing a message and
  // ending the program.
  if (setupterm(term, fd, &err) != OK)
    return std::string("gx5t does not know the terminal type \"") + term + "\" (check TERM)";
  char* cup = tigetstr("cup");
  // tigetstr returns null for a capability the entry lacks and -1 for a name that is no string
  // capability.
  bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!addressable)
    return std::string("the terminal type \"") + term +
           "\" cannot place the cursor: gx5t needs one that can (xterm, linux, screen ...)";
  return "";
}

}  // namespace gx5t
