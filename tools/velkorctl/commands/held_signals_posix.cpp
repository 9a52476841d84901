#include "held_signals.h"

#include <csignal>
#include <initializer_list>

namespace velkorctl {
namespace {

// velkorctl runs on one thread: the process's mask is the thread's.
sigset_t before;
int depth = 0;

}  // namespace

HeldSignals::HeldSignals() {
    if (depth++ > 0) return;
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before);
}

HeldSignals::~HeldSignals() {
    if (--depth == 0) sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace velkorctl
